// The small OCSP socket pair against the responder peer on 127.0.0.1
// (testdata/ocsp_peer.py answering with openssl ocsp).

#include "ocsp/CClientSocketOCSP.h"
#include "ocsp/ctOCSPRequest.h"
#include "ocsp/ocspTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using namespace ocsptest;
using qltoolkit::CClientSocketOCSP;
using qltoolkit::OctetArray;

char kHost[] = "127.0.0.1";
char kPassword[] = "requestor-pw";
char kPath[] = "/ocsp";

// A signed request for the target, as the toolkit's queries build it.
OctetArray signedRequest()
{
    qltoolkit::ctOCSPRequest maker;
    OctetArray target = certDer("target.pem"), root = certDer("root.pem"), requestor = certDer("requestor.pem");
    OctetArray key = fileDer(dataPath("requestor-key.der"));
    OctetArray out;
    maker.setOCSPRequest(target, requestor, root, key, kPassword);
    EXPECT_EQ(0, maker.makeOCSPReq(1, &out)) << maker.peekDebugMsg();
    return out;
}

bool isOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

TEST(OCSPSocket, WriteThenReadAnOpensslAnswer)
{
    Peer peer("openssl", indexLine("V"));
    ASSERT_GT(peer.port, 0);
    OctetArray request = signedRequest();
    ASSERT_GT(request.getOctetLength(), 0);

    CClientSocketOCSP client;
    int fd = client.open(kHost, peer.port);
    ASSERT_GT(fd, 0);
    EXPECT_NE(0, fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(0, client.setTimeout(5));
    EXPECT_EQ(request.getOctetLength(),
              client.write(reinterpret_cast<char*>(request.getOctetValue()), request.getOctetLength(), kPath));
    std::string buf(64 * 1024, '\x55');
    int n = client.read(&buf[0], int(buf.size()));
    ASSERT_GT(n, 0);
    std::string answer = buf.substr(0, size_t(n));
    EXPECT_EQ(std::string(buf.size() - size_t(n), '\0'), buf.substr(size_t(n))) << "the buffer is zeroed first";
    EXPECT_EQ(0u, answer.find("HTTP/1.0 200 OK")) << answer.substr(0, 40);
    size_t body = answer.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, body);

    // The peer got our request whole, and openssl reads the body as a
    // successful answer saying "good".
    EXPECT_EQ(structtest::str(request), structtest::readFile(peer.file("req.der")));
    EXPECT_EQ(0u, structtest::readFile(peer.file("requests.log")).rfind("POST /ocsp HTTP/1.0\n", 0));
    structtest::writeFile(peer.file("resp.der"), answer.substr(body + 4));
    std::string text = structtest::run("openssl ocsp -respin " + peer.file("resp.der") + " -resp_text -noverify");
    EXPECT_NE(std::string::npos, text.find("Response Status: successful")) << text;
    EXPECT_NE(std::string::npos, text.find("Cert Status: good")) << text;

    EXPECT_EQ(0, client.close_socket());
    EXPECT_FALSE(isOpen(fd));
    EXPECT_EQ(0, client.close_socket()) << "a second close";
    char small[4];
    EXPECT_EQ(-1, client.read(small, 4));
    EXPECT_EQ(-1, client.write(small, 4, kPath));
}

TEST(OCSPSocket, ReadIntoASmallBufferStopsAtItsEnd)
{
    Peer peer("openssl", indexLine("V"));
    ASSERT_GT(peer.port, 0);
    OctetArray request = signedRequest();
    int fd = -1;
    {
        CClientSocketOCSP client;
        fd = client.open(kHost, peer.port);
        ASSERT_GT(fd, 0);
        ASSERT_EQ(request.getOctetLength(),
                  client.write(reinterpret_cast<char*>(request.getOctetValue()), request.getOctetLength(), nullptr));
        char buf[32];
        memset(buf, '\x55', sizeof buf);
        EXPECT_EQ(16, client.read(buf, 16));
        EXPECT_EQ(0, memcmp(buf, "HTTP/1.0 200 OK\r", 16));
        EXPECT_EQ(std::string(16, '\x55'), std::string(buf + 16, 16)) << "nothing written past the buffer";
    }
    EXPECT_FALSE(isOpen(fd)) << "the destructor closes the socket";
    EXPECT_EQ(0u, structtest::readFile(peer.file("requests.log")).rfind("POST / HTTP/1.0\n", 0));
}

TEST(OCSPSocket, ClosedPortAndNoSocket)
{
    CClientSocketOCSP client;
    EXPECT_EQ(0, client.open(kHost, qltest::FreePort()));
    char buf[8];
    EXPECT_EQ(-1, client.read(buf, 8));
    EXPECT_EQ(-1, client.write(buf, 8, kPath));
    EXPECT_EQ(0, client.close_socket());
    EXPECT_EQ(0, client.close_socket());

    // A path that does not fit the header is refused before anything is
    // sent; the socket stays.
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair));
    EXPECT_EQ(pair[0], client.duplicate(pair[0]));
    std::string longPath(200, 'p');
    EXPECT_EQ(-1, client.write(buf, 8, &longPath[0]));
    EXPECT_TRUE(isOpen(pair[0]));
    // A peer that closes without a byte: -1, and the socket is closed.
    close(pair[1]);
    EXPECT_EQ(-1, client.read(buf, 8));
    EXPECT_FALSE(isOpen(pair[0]));
}

// A responder may read the request to its end of stream before it answers
// (HTTP/1.0 without keep-alive): after write the peer finds the whole
// request and then the end, not a socket left open for more; its answer,
// sent after that, is read to its close.
TEST(OCSPSocket, WriteEndsTheRequestStreamForAPeerReadingToItsEnd)
{
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair));
    CClientSocketOCSP client;
    ASSERT_EQ(pair[0], client.duplicate(pair[0]));
    char data[] = "request body";
    ASSERT_EQ(12, client.write(data, 12, kPath));

    std::string got;
    char piece[512];
    ssize_t n = 0;
    while ((n = recv(pair[1], piece, sizeof piece, MSG_DONTWAIT)) > 0)
        got.append(piece, size_t(n));
    EXPECT_EQ(0, n) << "the peer finds the end of the request, not a wait for more";
    EXPECT_EQ("POST /ocsp HTTP/1.0\r\nContent-Type: application/ocsp-request\r\nContent-Length: 12\r\n\r\n"
              "request body",
              got);

    const char answer[] = "HTTP/1.0 200 OK\r\n\r\nanswer";
    ASSERT_EQ(ssize_t(sizeof answer - 1), send(pair[1], answer, sizeof answer - 1, 0));
    close(pair[1]);
    char buf[64];
    EXPECT_EQ(int(sizeof answer - 1), client.read(buf, sizeof buf));
    EXPECT_EQ(std::string(answer), std::string(buf));
}

#ifdef QUELLON_TEST_HOOKS
// A responder that never answers ends the read at the deadline, and one
// whose accept queue is full ends the connect at it.
TEST(OCSPSocket, SilentResponderAndFullQueueEndAtTheDeadline)
{
    struct ShortWait {
        ShortWait() { qltoolkit::netutiltest::SetTimeoutMs(1000); }
        ~ShortWait() { qltoolkit::netutiltest::SetTimeoutMs(0); }
    } shortWait;

    Peer peer("silent");
    ASSERT_GT(peer.port, 0);
    CClientSocketOCSP client;
    int fd = client.open(kHost, peer.port);
    ASSERT_GT(fd, 0);
    char data[] = "request";
    ASSERT_EQ(7, client.write(data, 7, kPath));
    char buf[64];
    EXPECT_EQ(-1, client.read(buf, sizeof buf));
    EXPECT_FALSE(isOpen(fd));

    // A listener with a backlog of 0 that never accepts: once a client
    // fills its queue, the next SYN goes unanswered.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t atLen = sizeof at;
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at));
    ASSERT_EQ(0, listen(listener, 0));
    ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&at), &atLen));
    int fillers[3];
    for (int& f : fillers) {
        f = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        connect(f, reinterpret_cast<sockaddr*>(&at), sizeof at);
    }
    EXPECT_EQ(0, client.open(kHost, ntohs(at.sin_port)));
    for (int f : fillers)
        close(f);
    close(listener);
}
#endif

} // namespace
