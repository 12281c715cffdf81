/* Preloaded into a program by the start-up benchmark (LD_PRELOAD): each time the program reads a
 * message that its page posted through a script message handler (the first 16 of them), this
 * writes "page-message <CLOCK_MONOTONIC nanoseconds> <name>" to standard error, where the name is
 * the message's "cmd" member when it has one (the setup program's command calls), else "-". The
 * program itself is not changed: the probe stands in front of WebKit's
 * webkit_javascript_result_get_js_value, which a message handler calls to read the message, and
 * passes the call on. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

typedef void *(*GetJsValue)(void *result);
typedef char *(*ValueToString)(void *value);
typedef void (*Free)(void *memory);

enum { kReported = 16 };

static void report(long long stamp, void *value) {
  ValueToString to_string = (ValueToString)dlsym(RTLD_DEFAULT, "jsc_value_to_string");
  Free free_text = (Free)dlsym(RTLD_DEFAULT, "g_free");
  char name[64] = "-";
  char *text = to_string && value ? to_string(value) : NULL;
  const char *cmd = text ? strstr(text, "\"cmd\":\"") : NULL;
  if (cmd) {
    cmd += 7;
    size_t length = strcspn(cmd, "\"");
    if (length >= sizeof name) length = sizeof name - 1;
    memcpy(name, cmd, length);
    name[length] = '\0';
  }
  if (text && free_text) free_text(text);
  fprintf(stderr, "page-message %lld %s\n", stamp, name);
  fflush(stderr);
}

void *webkit_javascript_result_get_js_value(void *result) {
  static atomic_int seen;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  static GetJsValue next;
  if (!next) next = (GetJsValue)dlsym(RTLD_NEXT, "webkit_javascript_result_get_js_value");
  void *value = next(result);
  if (atomic_fetch_add(&seen, 1) < kReported)
    report((long long)now.tv_sec * 1000000000LL + (long long)now.tv_nsec, value);
  return value;
}
