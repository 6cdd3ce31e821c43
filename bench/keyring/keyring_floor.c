// The keyring's own floor for the round-trip benchmark: a bare libsecret
// lookup of one item, the way any client reads it (one search for the item,
// one read of its secret over the service's session), from C with nothing
// else around it.
//   bench-keyring-floor <service> <user name> <count>
// Looks the item up once untimed (the bus connection and the session are made
// then), then `count` times back to back, and prints each lookup's time in
// nanoseconds, one a line. Exits 1 if any lookup finds nothing.
#include <libsecret/secret.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

// Matched as the program matches its entries: these two attributes, any schema name.
static const SecretSchema schema = {
    "app.vantle.Secret",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {NULL, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int lookup(const char* service, const char* user) {
  GError* error = NULL;
  gchar* value = secret_password_lookup_sync(&schema, NULL, &error, "service", service, "username", user, NULL);
  if (error) {
    fprintf(stderr, "bench-keyring-floor: %s\n", error->message);
    g_error_free(error);
  }
  if (!value) return 0;
  secret_password_free(value);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: bench-keyring-floor <service> <user name> <count>\n");
    return 2;
  }
  const int count = atoi(argv[3]);
  if (!lookup(argv[1], argv[2])) return 1;
  long long* times = g_new(long long, count);
  for (int i = 0; i < count; i++) {
    const long long start = now_ns();
    if (!lookup(argv[1], argv[2])) return 1;
    times[i] = now_ns() - start;
  }
  for (int i = 0; i < count; i++) printf("%lld\n", times[i]);
  g_free(times);
  return 0;
}
