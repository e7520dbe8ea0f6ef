// http_get against a small HTTP server of the test's own on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "host/http.h"

namespace {

// Set by the test thread at the end and read by connection threads, hence atomic. It cuts short a
// /stall connection that is still waiting.
std::atomic<bool> server_stop{false};
std::string last_target;

// send may take just part of the data, so go on from where it stopped. MSG_NOSIGNAL matters
// because the client hangs up early in some tests, and a SIGPIPE would end the whole test program.
// On an error the rest is dropped.
void send_all(int fd, const std::string &s)
{
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += (size_t)n;
    }
}

// extra holds complete header lines, each with its own CRLF, as in "Location: /ok\r\n", because
// the blank line that ends the headers follows it directly.
std::string response(int status, const std::string &body, const std::string &extra = "")
{
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// Answers one request on its own thread and owns fd, which it closes on each way out.
void serve(int fd)
{
    std::string request;
    char buf[2048];
    // The request can arrive in pieces; the blank line marks the end of its headers.
    while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            close(fd);
            return;
        }
        request.append(buf, (size_t)n);
    }
    // For "GET /ok HTTP/1.1" the spaces are at 3 and 7, so the target is the 3 characters from 4
    // on, "/ok".
    size_t a = request.find(' '), b = request.find(' ', a + 1);
    std::string target = request.substr(a + 1, b - a - 1);
    // Stored before the reply goes out, so AddressesAreEscaped finds it set once http_get has
    // returned.
    last_target = target;
    std::string path = target.substr(0, target.find('?'));
    // A prefix test, so that anything may follow /echo. The reply is the target as it arrived,
    // query included.
    if (path.rfind("/echo", 0) == 0) {
        send_all(fd, response(200, target));
    } else if (path == "/ok") {
        send_all(fd, response(200, "hello, spectrum"));
    } else if (path == "/missing") {
        send_all(fd, response(404, "<html>not here</html>"));
    } else if (path == "/error") {
        send_all(fd, response(500, "oops"));
    } else if (path == "/redirect") {
        send_all(fd, response(302, "", "Location: /ok\r\n"));
    } else if (path == "/loop") {
        send_all(fd, response(302, "", "Location: /loop\r\n"));
    } else if (path == "/to-file") {
        send_all(fd, response(302, "", "Location: file:///etc/hostname\r\n"));
    } else if (path == "/empty") {
        send_all(fd, response(200, ""));
    } else if (path == "/short") {
        // Promises 100 bytes, sends 10 and closes.
        send_all(fd, "HTTP/1.1 200 X\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789");
    } else if (path == "/chunked") {
        send_all(fd, "HTTP/1.1 200 X\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                     "3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n");
    } else if (path == "/big") {
        send_all(fd, response(200, std::string(5000, 'x')));
    } else if (path == "/big-chunked") {
        // No length is announced, so the client can notice the excess just by counting. Each chunk
        // is hex 3e8, 1000 bytes; the fifth takes the total from 4000 past the 4096 that SizeCap
        // sets.
        std::string s = "HTTP/1.1 200 X\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        for (int i = 0; i < 5; i++)
            s += "3e8\r\n" + std::string(1000, 'y') + "\r\n";
        send_all(fd, s + "0\r\n\r\n");
    } else if (path == "/stall") {
        send_all(fd, "HTTP/1.1 200 X\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789");
        // Keeps the connection open and silent for up to 400 times 50 ms, 20 seconds.
        for (int i = 0; i < 400 && !server_stop; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else {
        send_all(fd, response(404, ""));
    }
    close(fd);
}

// One server serves the whole suite, so its socket, port and thread are static and outlive the
// single tests.
class Http : public testing::Test {
protected:
    static int listener;
    static int port;
    static std::thread acceptor;

    static void SetUpTestSuite()
    {
        // With a proxy set in the environment, requests meant for the local server could be sent
        // elsewhere.
        for (const char *v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
        http_init();
        listener = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        // The port stays 0, so the system picks a free one; getsockname then tells which.
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, (sockaddr *)&addr, sizeof addr), 0);
        ASSERT_EQ(listen(listener, 16), 0);
        socklen_t len = sizeof addr;
        getsockname(listener, (sockaddr *)&addr, &len);
        port = ntohs(addr.sin_port);
        acceptor = std::thread([] {
            for (;;) {
                int fd = accept(listener, NULL, NULL);
                if (fd < 0)
                    return;
                // A thread for each connection keeps a stalled one from holding up the next
                // accept.
                std::thread(serve, fd).detach();
            }
        });
    }

    static void TearDownTestSuite()
    {
        // The order matters: shutdown wakes the blocked accept, which then fails and ends the
        // loop, and join waits for that. A std::thread destroyed without join would terminate the
        // program.
        server_stop = true;
        shutdown(listener, SHUT_RDWR);
        close(listener);
        acceptor.join();
    }

    std::string url(const std::string &path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

    // The body as text, or "(null)" for a failed download.
    std::string get(const std::string &path)
    {
        // A value no reply here has, so a failed download that leaves the size untouched is
        // noticed.
        size_t size = 12345;
        char *body = http_get(url(path).c_str(), &size);
        if (!body) {
            EXPECT_EQ(size, 0u) << path;
            return "(null)";
        }
        std::string s(body, size);
        // The body has a zero after its last byte that the size does not count.
        EXPECT_EQ(body[size], 0);
        free(body);
        return s;
    }
};

int Http::listener = -1;
int Http::port = 0;
std::thread Http::acceptor;

}  // namespace

TEST_F(Http, Answers)
{
    struct { const char *path; const char *want; } cases[] = {
        {"/ok", "hello, spectrum"},
        {"/redirect", "hello, spectrum"},
        {"/chunked", "abcdef"},
        {"/missing", "(null)"},      // an error page's body is not the file
        {"/error", "(null)"},
        {"/empty", "(null)"},
        {"/short", "(null)"},        // cut short of its length
        {"/loop", "(null)"},
        {"/to-file", "(null)"},      // redirects stay on http and https
    };
    for (auto &c : cases)
        EXPECT_EQ(get(c.path), c.want) << c.path;
}

TEST_F(Http, AddressesAreEscaped)
{
    // A plus is sent as %2B, since servers commonly read a bare one in a query as a space. The ñ
    // is two bytes in UTF-8 and gives two escapes, while an existing %20 must not become %2520.
    struct { const char *path, *sent; } cases[] = {
        {"/echo?name=Jet+Set+Willy&x=1", "/echo?name=Jet%2BSet%2BWilly&x=1"},
        {"/echo/Jet Set Willy.tap.zip", "/echo/Jet%20Set%20Willy.tap.zip"},
        {"/echo/Mari\xC3\xB1o\"<|>", "/echo/Mari%C3%B1o%22%3C%7C%3E"},
        {"/echo/already%20escaped", "/echo/already%20escaped"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(get(c.path), c.sent);
        EXPECT_EQ(last_target, c.sent);
    }
}

TEST_F(Http, RefusesOtherSchemesAndBadArguments)
{
    size_t size = 7;
    EXPECT_EQ(http_get("file:///etc/hostname", &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(http_get("ftp://127.0.0.1/x", &size), nullptr);
    EXPECT_EQ(http_get(NULL, &size), nullptr);
    // The server would answer /echo with 200, so a null here comes from the length of the address.
    std::string longest = url("/echo?") + std::string(5000, 'a');
    EXPECT_EQ(http_get(longest.c_str(), &size), nullptr);
}

TEST_F(Http, SizeCap)
{
    size_t keep = http_max_bytes;
    http_max_bytes = 4096;
    EXPECT_EQ(get("/big"), "(null)");
    EXPECT_EQ(get("/big-chunked"), "(null)");
    EXPECT_EQ(get("/ok"), "hello, spectrum");
    // The limit is a global; with it back in place the same 5000 bytes must pass, which shows that
    // the limit caused the failures.
    http_max_bytes = keep;
    EXPECT_EQ(get("/big").size(), 5000u);
}

TEST_F(Http, AStalledServerTimesOut)
{
    int keep = http_stall_seconds;
    http_stall_seconds = 1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get("/stall"), "(null)");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0);   // the server would hold the line for 20 s
    http_stall_seconds = keep;
}

TEST_F(Http, SeveralThreadsAtOnce)
{
    std::atomic<int> good{0};
    std::thread t[4];
    for (auto &th : t)
        th = std::thread([&] {
            for (int i = 0; i < 5; i++) {
                size_t size = 0;
                char *b = http_get(url("/ok").c_str(), &size);
                // 15 is the length of "hello, spectrum". Four threads with five downloads each
                // make the 20 expected below.
                good += b && size == 15;
                free(b);
            }
        });
    for (auto &th : t)
        th.join();
    EXPECT_EQ(good, 20);
}
