// Whole-body HTTP and HTTPS downloads into memory (libcurl).
#pragma once
#include <stddef.h>

// Limits of every download; tests lower them. Defaults: 15 s to connect,
// a transfer that receives nothing for 30 s is dropped, 10 redirects,
// 64 MiB of body.
extern int http_connect_seconds;
extern int http_stall_seconds;
extern int http_max_redirects;
extern size_t http_max_bytes;

// Global set-up of the HTTP library; start-up calls it before any thread
// starts. http_get also calls it (once only, thread-safe).
void http_init(void);

// GETs the address (http or https only, also after redirects; '+', spaces,
// controls, non-ASCII bytes and the signs "<>\^`{|} are sent
// percent-encoded, '+' as "%2B") and returns the body in a new heap buffer with a NUL after it, its
// length in *size. NULL (and *size 0) on any failure: a bad or over-long
// address, no connection, TLS verification failure, HTTP status 400 or more,
// an empty, incomplete or over-sized body, or a stall. The caller frees the
// buffer. Safe to call from several threads at once.
//
// The environment variable VORLUNEX_CA_FILE, when set, names the file of
// certificate authorities to trust in place of the system's (tests use it
// for a certificate of their own); verification always stays on.
char *http_get(const char *url, size_t *size);

// Why the last http_get on this thread failed: "HTTP 404", "incomplete
// body", "body over 64 MiB", "certificate not trusted", "no data for 30 s",
// ...; "" after a success.
const char *http_reason(void);
