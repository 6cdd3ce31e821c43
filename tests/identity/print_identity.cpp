// Prints, as JSON, who the back end says it is and the outside hosts it
// reaches, taken from where the program itself takes them.
#include "app/context.hpp"
#include "platform/services.hpp"
#include "simplex/core.hpp"

#include <nlohmann/json.hpp>

#include <iostream>

int main() {
  const AppContext context = build_app_context();
  nlohmann::ordered_json out;
  out["version"] = context.config.version;
  out["identifier"] = context.config.identifier;
  out["productName"] = context.config.product_name;
  out["updateEndpoint"] = context.updater.endpoints.at(0);
  out["makerWebHost"] = std::string(services::maker_web_host);
  out["partnerWebHost"] = simplex_edition_for(simplex_partner_identifier)->web_host;
  out["defaultEditionWebHost"] = simplex_edition_for(simplex_default_identifier)->web_host;
  std::cout << out.dump(2) << "\n";
}
