// The desktop secret store (freedesktop Secret Service, through libsecret):
// one text value per (service, user name) entry. Safe to call from any
// thread; calls are serialised inside this layer.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace secret_store {

enum class ErrorKind {
  NoEntry,      // nothing stored under (service, user name)
  Access,       // the store refused access (locked, unlock declined)
  Platform,     // any other failure of the store or of the message bus
  BadEncoding,  // the stored value is not UTF-8
  Ambiguous,    // more than one entry matches
};

struct Error {
  ErrorKind kind;
  std::string text;  // the sentence for the user
};

struct Entry {
  std::string service;
  std::string user;
};

// Stores `value`, creating the entry or replacing its value.
std::expected<void, Error> set_password(const Entry& entry, std::string_view value);
// The stored value; ErrorKind::NoEntry when nothing is stored.
std::expected<std::string, Error> get_password(const Entry& entry);
// Removes the entry; ErrorKind::NoEntry when nothing was stored.
std::expected<void, Error> delete_password(const Entry& entry);

}  // namespace secret_store
