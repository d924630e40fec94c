/* One non-interactive Screenshot through the desktop portal, as a program outside a sandbox asks
 * for it. Prints "response CODE URI" and "answered after MS ms"; exits with the code, 3 when no
 * answer came within the wait (seconds, first argument, default 30).
 * The caller has to stay on the bus until the answer: the portal drops a request whose sender has
 * gone, and sends Response to the sender alone, so `gdbus call` (which leaves at once) never gets
 * one although the backend still writes the picture.
 *   cc -o portal-shot portal-shot.c $(pkg-config --cflags --libs dbus-1) */
#include <dbus/dbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static long long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

int main(int argc, char **argv)
{
    int wait_s = argc > 1 ? atoi(argv[1]) : 30;
    DBusError err;
    dbus_error_init(&err);
    DBusConnection *bus = dbus_bus_get(DBUS_BUS_SESSION, &err);
    if (!bus) { fprintf(stderr, "no session bus: %s\n", err.message); return 3; }

    /* The request path is known before the call, so the match is in place before any answer. */
    char token[32], path[256], rule[512];
    snprintf(token, sizeof token, "lumivex%d", (int)getpid());
    const char *unique = dbus_bus_get_unique_name(bus) + 1;
    snprintf(path, sizeof path, "/org/freedesktop/portal/desktop/request/%s/%s", unique, token);
    for (char *p = path + strlen("/org/freedesktop/portal/desktop/request/"); *p && *p != '/'; ++p)
        if (*p == '.') *p = '_';
    snprintf(rule, sizeof rule,
             "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='%s'", path);
    dbus_bus_add_match(bus, rule, &err);
    if (dbus_error_is_set(&err)) { fprintf(stderr, "match: %s\n", err.message); return 3; }

    DBusMessage *call = dbus_message_new_method_call("org.freedesktop.portal.Desktop",
        "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Screenshot", "Screenshot");
    DBusMessageIter it, dict, entry, var;
    const char *parent = "";
    dbus_message_iter_init_append(call, &it);
    dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &parent);
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    const char *k1 = "handle_token", *tp = token, *k2 = "interactive";
    dbus_bool_t no = FALSE;
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, NULL, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &k1);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &var);
    dbus_message_iter_append_basic(&var, DBUS_TYPE_STRING, &tp);
    dbus_message_iter_close_container(&entry, &var);
    dbus_message_iter_close_container(&dict, &entry);
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, NULL, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &k2);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &var);
    dbus_message_iter_append_basic(&var, DBUS_TYPE_BOOLEAN, &no);
    dbus_message_iter_close_container(&entry, &var);
    dbus_message_iter_close_container(&dict, &entry);
    dbus_message_iter_close_container(&it, &dict);

    long long t0 = now_ms();
    DBusMessage *reply = dbus_connection_send_with_reply_and_block(bus, call, 60000, &err);
    if (!reply) { fprintf(stderr, "call: %s\n", err.message); return 3; }
    dbus_message_unref(reply);

    while (now_ms() - t0 < wait_s * 1000LL) {
        dbus_connection_read_write(bus, 100);
        DBusMessage *m;
        while ((m = dbus_connection_pop_message(bus))) {
            if (dbus_message_is_signal(m, "org.freedesktop.portal.Request", "Response")
                && strcmp(dbus_message_get_path(m), path) == 0) {
                long long t1 = now_ms();
                dbus_uint32_t code = 3;
                const char *uri = "";
                DBusMessageIter r, a, e, v;
                dbus_message_iter_init(m, &r);
                dbus_message_iter_get_basic(&r, &code);
                dbus_message_iter_next(&r);
                for (dbus_message_iter_recurse(&r, &a);
                     dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&a)) {
                    const char *key;
                    dbus_message_iter_recurse(&a, &e);
                    dbus_message_iter_get_basic(&e, &key);
                    dbus_message_iter_next(&e);
                    dbus_message_iter_recurse(&e, &v);
                    if (strcmp(key, "uri") == 0 && dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_STRING)
                        dbus_message_iter_get_basic(&v, &uri);
                }
                printf("response %u %s\nanswered after %lld ms\n", code, uri, t1 - t0);
                return (int)code;
            }
            dbus_message_unref(m);
        }
    }
    printf("no answer\n");
    return 3;
}
