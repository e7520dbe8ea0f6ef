// HTTP downloads over libcurl (see http.h).
#include "host/http.h"

#include <curl/curl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

int http_connect_seconds = 15;
int http_stall_seconds = 30;
int http_max_redirects = 10;
size_t http_max_bytes = (size_t)64 << 20;

enum { HTTP_URL_MAX = 4096 };

static thread_local char http_why[160];

const char *http_reason(void) { return http_why; }

__attribute__((format(printf, 1, 2))) static void http_fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(http_why, sizeof http_why, format, args);
    va_end(args);
}

static pthread_once_t http_once = PTHREAD_ONCE_INIT;
static int http_ready;

static void http_global_init(void)
{
    http_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

void http_init(void)
{
    pthread_once(&http_once, http_global_init);
}

typedef struct http_body {
    char *data;
    size_t size;
    size_t capacity;
    int too_big;
    double last_data;   // monotonic seconds when the last bytes came
} http_body;

static double http_now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Called by libcurl about once a second and on every transfer: a download
// that received nothing for http_stall_seconds is given up.
static int http_progress(void *user, curl_off_t dl_total, curl_off_t dl_now, curl_off_t ul_total, curl_off_t ul_now)
{
    (void)dl_total;
    (void)dl_now;
    (void)ul_total;
    (void)ul_now;
    http_body *b = (http_body *)user;
    return http_now() - b->last_data > (double)http_stall_seconds;
}

static size_t http_write(char *chunk, size_t one, size_t count, void *user)
{
    http_body *b = (http_body *)user;
    size_t n = one * count;
    if (n > http_max_bytes - b->size || b->size > http_max_bytes) {
        b->too_big = 1;
        return 0;   // ends the transfer with a write error
    }
    if (b->size + n + 1 > b->capacity) {
        // Doubling, but never past the cap's own size.
        size_t cap = b->capacity ? b->capacity : 16384;
        while (cap < b->size + n + 1)
            cap *= 2;
        if (cap > http_max_bytes + 1)
            cap = http_max_bytes + 1;
        char *p = (char *)realloc(b->data, cap);
        if (!p)
            return 0;
        b->data = p;
        b->capacity = cap;
    }
    memcpy(b->data + b->size, chunk, n);
    b->size += n;
    b->last_data = http_now();
    return n;
}

// Bytes that may not stand in an address as they are: spaces, controls,
// bytes above 0x7E and the unsafe signs; '+' too, so that a server reading
// it as a space still sees a plus sign.
static int http_unsafe(unsigned char c)
{
    return c <= 0x20 || c >= 0x7F || strchr("\"<>\\^`{|}+", c) != NULL;
}

// The address with every unsafe byte percent-encoded ('+' as "%2B", ' ' as
// "%20"), or NULL when the result would not fit HTTP_URL_MAX bytes.
static char *http_escape_url(const char *url)
{
    static const char hex[] = "0123456789ABCDEF";
    size_t n = 0;
    for (const unsigned char *p = (const unsigned char *)url; *p; p++)
        n += http_unsafe(*p) ? 3 : 1;
    if (n >= HTTP_URL_MAX)
        return NULL;
    char *out = (char *)malloc(n + 1), *q = out;
    if (!out)
        return NULL;
    for (const unsigned char *p = (const unsigned char *)url; *p; p++) {
        if (http_unsafe(*p)) {
            *q++ = '%';
            *q++ = hex[*p >> 4];
            *q++ = hex[*p & 15];
        } else {
            *q++ = (char)*p;
        }
    }
    *q = 0;
    return out;
}

// The reason for a failed transfer.
static void http_explain(CURLcode rc, long status, const http_body *body)
{
    switch (rc) {
    case CURLE_OK:
        if (status >= 400) http_fail("HTTP %ld", status);
        else http_fail("empty body");
        return;
    case CURLE_HTTP_RETURNED_ERROR: http_fail("HTTP %ld", status); return;
    case CURLE_PARTIAL_FILE: http_fail("incomplete body"); return;
    case CURLE_FILESIZE_EXCEEDED: http_fail("body over %zu MiB", http_max_bytes >> 20); return;
    case CURLE_WRITE_ERROR:
        if (body->too_big) http_fail("body over %zu MiB", http_max_bytes >> 20);
        else http_fail("out of memory");
        return;
    case CURLE_PEER_FAILED_VERIFICATION:
#if LIBCURL_VERSION_NUM < 0x073e00
    case CURLE_SSL_CACERT:
#endif
    case CURLE_SSL_CACERT_BADFILE: http_fail("certificate not trusted"); return;
    case CURLE_SSL_CONNECT_ERROR: http_fail("TLS handshake failed"); return;
    case CURLE_ABORTED_BY_CALLBACK: http_fail("no data for %d s", http_stall_seconds); return;
    case CURLE_OPERATION_TIMEDOUT: http_fail("timed out"); return;
    case CURLE_COULDNT_RESOLVE_HOST: http_fail("host not found"); return;
    case CURLE_COULDNT_CONNECT: http_fail("cannot connect"); return;
    case CURLE_UNSUPPORTED_PROTOCOL: http_fail("redirect to an address that is not http or https"); return;
    case CURLE_TOO_MANY_REDIRECTS: http_fail("too many redirects"); return;
    case CURLE_GOT_NOTHING: http_fail("no answer"); return;
    case CURLE_RECV_ERROR: http_fail("connection lost"); return;
    default: http_fail("%s", curl_easy_strerror(rc)); return;
    }
}

char *http_get(const char *url, size_t *size)
{
    if (size)
        *size = 0;
    http_why[0] = 0;
    if (!url) {
        http_fail("no address");
        return NULL;
    }
    http_init();
    if (!http_ready) {
        http_fail("the download library did not start");
        return NULL;
    }
    // Only web addresses; libcurl would otherwise also take file:// and more.
    if (strncasecmp(url, "http://", 7) != 0 && strncasecmp(url, "https://", 8) != 0) {
        http_fail("not an http or https address");
        return NULL;
    }
    char *address = http_escape_url(url);
    if (!address) {
        http_fail("address too long");
        return NULL;
    }

    CURL *curl = curl_easy_init();
    if (!curl) {
        free(address);
        http_fail("out of memory");
        return NULL;
    }
    http_body body = {};
    curl_easy_setopt(curl, CURLOPT_URL, address);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, (long)http_max_redirects);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, (long)http_connect_seconds);
    body.last_data = http_now();
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, http_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const char *ca = getenv("VORLUNEX_CA_FILE");
    if (ca && *ca)
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);   // worker threads: no SIGALRM
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, http_write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)http_max_bytes);

    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    free(address);

    // Status 400 and above is refused by FAILONERROR already; a body cut short
    // of its announced length comes back as an error too.
    if (rc != CURLE_OK || status >= 400 || body.too_big || body.size == 0) {
        http_explain(rc, status, &body);
        free(body.data);
        return NULL;
    }
    body.data[body.size] = 0;
    if (size)
        *size = body.size;
    return body.data;
}
