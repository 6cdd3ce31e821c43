// The bare peer of the round-trip benchmark: a WebKitGTK window whose page
// sends the same script message our pages send for a command, answered at
// once with a fixed text. Nothing else runs.
//   bench-echo --automation <page.html> <answer text> [base address]
// The page is shown as if loaded from the base address (http://127.0.0.1/
// unless given), so it may load its scripts from a local server there.
// WebKitWebDriver starts it and drives its window as it drives our program in
// the benchmark: the driver runs the loop in the page (a page controlled by
// automation pays for it on every message, as ours does). With
// VANTLE_BRIDGE_TRACE naming a file, each message's arrival is written there
// as our program does. With BENCH_ECHO_HOP=1 each message takes the path of a
// command queued in our program, with nothing else: handed to a worker
// thread, which hands the answer back to the main loop, where it is sent.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

static const char* answer_text;
static int trace_fd = -1;

static void trace_arrival(void) {
  if (trace_fd < 0) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[32];
  int n = snprintf(line, sizeof line, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  if (write(trace_fd, line, (size_t)n) < 0) return;
}

static GThreadPool* worker;  // with BENCH_ECHO_HOP=1

struct pending {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

static gboolean answer_on_main(gpointer data) {
  struct pending* p = data;
  JSCValue* answer = jsc_value_new_string(p->context, answer_text);
  webkit_script_message_reply_return_value(p->reply, answer);
  g_object_unref(answer);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->context);
  g_free(p);
  return G_SOURCE_REMOVE;
}

static void on_worker(gpointer data, gpointer user_data) {
  (void)user_data;
  g_main_context_invoke_full(NULL, G_PRIORITY_DEFAULT, answer_on_main, data, NULL);
}

static gboolean on_echo(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  (void)manager;
  (void)data;
  trace_arrival();
  if (worker) {
    struct pending* p = g_new(struct pending, 1);
    p->reply = webkit_script_message_reply_ref(reply);
    p->context = g_object_ref(jsc_value_get_context(value));
    g_thread_pool_push(worker, p, NULL);
    return TRUE;
  }
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), answer_text);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static WebKitWebView* on_create_view(WebKitAutomationSession* session, gpointer view) {
  (void)session;
  return WEBKIT_WEB_VIEW(view);
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer view) {
  (void)context;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bench-echo");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_view), view);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if ((argc != 4 && argc != 5) || !g_str_equal(argv[1], "--automation")) {
    fprintf(stderr, "usage: bench-echo --automation <page.html> <answer text> [base address]\n");
    return 2;
  }
  argv++;
  argc--;
  answer_text = argv[2];
  const char* hop = getenv("BENCH_ECHO_HOP");
  if (hop && g_str_equal(hop, "1")) worker = g_thread_pool_new(on_worker, NULL, 1, TRUE, NULL);
  const char* trace = getenv("VANTLE_BRIDGE_TRACE");
  if (trace && *trace) trace_fd = open(trace, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  gchar* page = NULL;
  if (!g_file_get_contents(argv[1], &page, NULL, NULL)) {
    fprintf(stderr, "bench-echo: can't read %s\n", argv[1]);
    return 2;
  }
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "echo", NULL);
  g_signal_connect(manager, "script-message-with-reply-received::echo", G_CALLBACK(on_echo), NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  WebKitWebContext* context = webkit_web_context_get_default();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager,
                                            "is-controlled-by-automation", TRUE, NULL));
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, argc == 4 ? argv[3] : "http://127.0.0.1/");
  g_free(page);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
