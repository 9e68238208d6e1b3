/*
 * Runs TLS 1.3 over a connected TCP socket and reports the peer's public key as a SHA-256
 * fingerprint for the caller to check. A UnitKey owns the server's private key and the SSL_CTX
 * built from it, while client channels share one process-wide context. A channel owns its
 * descriptor and completes its handshake before data flows or the fingerprint is read. The I/O
 * calls say which readiness to wait for, and a mutex in each channel keeps them from running at
 * once on its SSL object.
 */
#include "vanlink/wire_channel.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "vanlink/wire_socket.h"

namespace vanlink {

namespace {

std::atomic<bool> g_plainForBenchmark{false};

// High half first: byte 0xa7 gives 'a' (10) then '7', so a 32-byte SHA-256 digest becomes 64
// characters.
std::string Hex(const unsigned char* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// Hashes the DER form of the public key alone, so a new certificate for the same key keeps the
// fingerprint. Empty means failure.
std::string FingerprintOf(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key, &der);
  if (length <= 0) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  const bool ok = EVP_Digest(der, static_cast<size_t>(length), digest, &digestLength, EVP_sha256(), nullptr) == 1;
  OPENSSL_free(der);
  return ok ? Hex(digest, digestLength) : std::string();
}

// The certificate only carries the key: the player trusts keys, never names or dates.
X509* SelfSigned(EVP_PKEY* key) {
  X509* certificate = X509_new();
  if (!certificate) return nullptr;
  X509_NAME* name = X509_get_subject_name(certificate);
  // Version value 2 means X.509 v3. The end date lies 100 * 365 * 86400 = 3,153,600,000 seconds
  // ahead, which needs a 64-bit long. Signing comes last because the signature covers the fields
  // set before it.
  const bool ok = X509_set_version(certificate, 2) == 1 &&
                  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1) == 1 &&
                  X509_gmtime_adj(X509_getm_notBefore(certificate), 0) &&
                  X509_gmtime_adj(X509_getm_notAfter(certificate), 100L * 365 * 86400) &&
                  X509_set_pubkey(certificate, key) == 1 &&
                  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                             reinterpret_cast<const unsigned char*>("lumo unit"), -1, -1, 0) == 1 &&
                  X509_set_issuer_name(certificate, name) == 1 && X509_sign(certificate, key, nullptr) > 0;
  if (ok) return certificate;
  X509_free(certificate);
  return nullptr;
}

void TlsThirteenOnly(SSL_CTX* context) {
  SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
  // Write may return after part of the data, and a retry may pass the same bytes from another
  // address.
  SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // A peer that closes without a close_notify has simply gone.
  SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_TICKET);
  // Whole reads of what the socket has, not a record header and a body apart: half the
  // system calls of a stream of frames.
  SSL_CTX_set_read_ahead(context, 1);
  SSL_CTX_set_default_read_buffer_len(context, 64 * 1024);
}

// The player's context, made once. It accepts any certificate in the handshake (the
// handshake still proves the peer holds the key it shows); the library then compares
// the key with the one it pinned for the unit.
SSL_CTX* ClientContext() {
  static SSL_CTX* const context = [] {
    SSL_CTX* made = SSL_CTX_new(TLS_client_method());
    if (made) {
      TlsThirteenOnly(made);
      SSL_CTX_set_verify(made, SSL_VERIFY_NONE, nullptr);
    }
    return made;
  }();
  return context;
}

}  // namespace

void UsePlainChannelsForBenchmark(bool plain) { g_plainForBenchmark = plain; }

// An SSL holds its own reference to the context, so a channel can outlive the UnitKey it was made
// from.
UnitKey::~UnitKey() {
  if (m_context) SSL_CTX_free(m_context);
  if (m_key) EVP_PKEY_free(m_key);
}

// Takes ownership of key at once, so the destructor frees it even when a later step fails. Null is
// accepted, so callers pass key generation results unchecked.
bool UnitKey::Init(EVP_PKEY* key) {
  m_key = key;
  if (!key) return false;
  m_fingerprint = FingerprintOf(key);
  X509* certificate = SelfSigned(key);
  m_context = SSL_CTX_new(TLS_server_method());
  bool ok = certificate && m_context && !m_fingerprint.empty();
  if (ok) {
    TlsThirteenOnly(m_context);
    // SSL_OP_NO_TICKET alone does not stop a TLS 1.3 server from sending session tickets after the
    // handshake; a count of 0 does.
    SSL_CTX_set_num_tickets(m_context, 0);
    ok = SSL_CTX_use_certificate(m_context, certificate) == 1 && SSL_CTX_use_PrivateKey(m_context, key) == 1;
  }
  if (certificate) X509_free(certificate);
  return ok;
}

std::shared_ptr<UnitKey> UnitKey::Generate() {
  std::shared_ptr<UnitKey> made(new UnitKey);
  if (!made->Init(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))) return nullptr;
  return made;
}

// The second attempt serves a lost race: link reports EEXIST because another process made the file
// first, and the next pass loads that key. A file that holds no usable key is left as it is, since
// replacing it would change the unit's fingerprint.
std::shared_ptr<UnitKey> UnitKey::LoadOrCreate(const std::string& file, std::string& error) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (FILE* in = std::fopen(file.c_str(), "rb")) {
      std::shared_ptr<UnitKey> loaded(new UnitKey);
      const bool ok = loaded->Init(PEM_read_PrivateKey(in, nullptr, nullptr, nullptr));
      std::fclose(in);
      if (ok) return loaded;
      error = "the key file " + file + " holds no usable private key";
      return nullptr;
    }
    if (errno != ENOENT) break;
    // Written whole under another name and linked in place, so that a unit starting at
    // the same time reads either no file or the whole key, and one key wins.
    std::string temporary = file + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!out) {
      if (fd >= 0) close(fd);
      error = "cannot make the key file " + file;
      return nullptr;
    }
    std::shared_ptr<UnitKey> made(new UnitKey);
    const bool ok = made->Init(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) &&
                    PEM_write_PrivateKey(out, made->m_key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    const bool written = std::fclose(out) == 0;
    // link fails when the target exists, where rename would replace a key another process may
    // already be using.
    const bool linked = ok && written && link(temporary.c_str(), file.c_str()) == 0;
    // Saved before unlink can overwrite errno.
    const int linkError = errno;
    unlink(temporary.c_str());
    if (linked) return made;
    if (!ok || !written || linkError != EEXIST) {
      error = "cannot write the key file " + file;
      return nullptr;
    }
  }
  error = "cannot read the key file " + file;
  return nullptr;
}

// Takes over fd: failure closes it, success hands it to the channel.
std::unique_ptr<Channel> Channel::Make(int fd, SSL_CTX* context, bool server) {
  // The handshake's flights and each message go out at once, not held for the peer's ACK.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (g_plainForBenchmark) return std::unique_ptr<Channel>(new Channel(fd, nullptr));
  SSL* ssl = context ? SSL_new(context) : nullptr;
  if (!ssl || SSL_set_fd(ssl, fd) != 1) {
    if (ssl) SSL_free(ssl);
    close(fd);
    return nullptr;
  }
  if (server)
    SSL_set_accept_state(ssl);
  else
    SSL_set_connect_state(ssl);
  return std::unique_ptr<Channel>(new Channel(fd, ssl));
}

std::unique_ptr<Channel> Channel::Client(int fd) { return Make(fd, ClientContext(), false); }

std::unique_ptr<Channel> Channel::Server(int fd, const UnitKey& key) { return Make(fd, key.ServerContext(), true); }

// Takes no lock, so no other thread may still be using the channel. After Close the descriptor
// number may belong to another file, hence the m_closed test.
Channel::~Channel() {
  if (m_ssl) SSL_free(m_ssl);
  if (!m_closed) close(m_fd);
}

// Must follow the SSL call on the same thread, because SSL_get_error also looks at that thread's
// error queue. The callers clear the queue first, or a stale entry could turn a want-read into
// Closed.
Channel::Io Channel::Result(int returned) {
  switch (SSL_get_error(m_ssl, returned)) {
    case SSL_ERROR_WANT_READ: return Io::WantRead;
    case SSL_ERROR_WANT_WRITE: return Io::WantWrite;
    default: return Io::Closed;
  }
}

Channel::Io Channel::Handshake() {
  std::lock_guard<std::mutex> guard(m_io);
  if (m_closed) return Io::Closed;
  if (!m_ssl) return Io::Done;
  ERR_clear_error();
  const int returned = SSL_do_handshake(m_ssl);
  return returned == 1 ? Io::Done : Result(returned);
}

// Needs a non-blocking descriptor, or a handshake step could itself outlast the deadline. A
// timeout of 0 still gets one step.
bool Channel::HandshakeWithin(int timeoutMs, const std::atomic<bool>* cancel) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    const Io step = Handshake();
    if (step == Io::Done) return true;
    if (step == Io::Closed) return false;
    const int64_t left = deadline - NowMs();
    if (left <= 0 || (cancel && cancel->load())) return false;
    pollfd watched{m_fd, static_cast<short>(step == Io::WantRead ? POLLIN : POLLOUT), 0};
    // Short slices let cancel be noticed soon: with 120 ms left the waits are about 50, 50 and 20.
    if (poll(&watched, 1, static_cast<int>(left < 50 ? left : 50)) < 0 && errno != EINTR) return false;
  }
}

Channel::Io Channel::Read(uint8_t* data, size_t capacity, size_t& got) {
  got = 0;
  std::lock_guard<std::mutex> guard(m_io);
  if (m_closed) return Io::Closed;
  if (!m_ssl) {
    for (;;) {
      const ssize_t read = recv(m_fd, data, capacity, MSG_DONTWAIT);
      if (read > 0) {
        got = static_cast<size_t>(read);
        return Io::Done;
      }
      if (read < 0 && errno == EINTR) continue;
      return read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Io::WantRead : Io::Closed;
    }
  }
  ERR_clear_error();
  const int returned = SSL_read_ex(m_ssl, data, capacity, &got);
  return returned == 1 ? Io::Done : Result(returned);
}

// Done may cover only part of the data, so the caller goes on from put. After a Want result on an
// encrypted channel the next call must offer the same bytes again, as OpenSSL may already have
// built a record from them.
Channel::Io Channel::Write(const uint8_t* data, size_t length, size_t& put) {
  put = 0;
  std::lock_guard<std::mutex> guard(m_io);
  if (m_closed) return Io::Closed;
  if (!m_ssl) {
    for (;;) {
      const ssize_t sent = send(m_fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent >= 0) {
        put = static_cast<size_t>(sent);
        return sent > 0 ? Io::Done : Io::WantWrite;
      }
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? Io::WantWrite : Io::Closed;
    }
  }
  ERR_clear_error();
  const int returned = SSL_write_ex(m_ssl, data, length, &put);
  return returned == 1 ? Io::Done : Result(returned);
}

// With read-ahead, OpenSSL can hold bytes already taken from the socket, which poll cannot see.
bool Channel::HasPending() {
  std::lock_guard<std::mutex> guard(m_io);
  return m_ssl && !m_closed && SSL_has_pending(m_ssl) == 1;
}

// Uses the same hash as UnitKey, so the strings compare directly. Empty on a plain channel, before
// the handshake ends, or when the peer showed no certificate.
std::string Channel::PeerFingerprint() {
  std::lock_guard<std::mutex> guard(m_io);
  if (!m_ssl || !SSL_is_init_finished(m_ssl)) return {};
  X509* certificate = SSL_get1_peer_certificate(m_ssl);
  if (!certificate) return {};
  EVP_PKEY* key = X509_get0_pubkey(certificate);
  std::string fingerprint = key ? FingerprintOf(key) : std::string();
  X509_free(certificate);
  return fingerprint;
}

// Wakes a thread polling the descriptor but keeps its number reserved, unlike Close, so that
// thread cannot end up on a reused one.
void Channel::Shutdown() {
  std::lock_guard<std::mutex> guard(m_io);
  if (!m_closed) shutdown(m_fd, SHUT_RDWR);
}

void Channel::Close() {
  std::lock_guard<std::mutex> guard(m_io);
  if (m_closed) return;
  shutdown(m_fd, SHUT_RDWR);
  close(m_fd);
  m_closed = true;
}

}  // namespace vanlink
