#pragma once

// The encrypted byte channel every connection of the unit protocol runs over (TLS 1.3,
// docs/vanlink-protocol.md): the unit is always the TLS server and proves its key in
// the handshake; the player is the client, whichever side opened the TCP connection,
// and decides itself whether it trusts that key (key pinning, in the library).
//
// A channel owns its non-blocking socket. Its calls never wait: a read or write that
// cannot go on says what it waits for (WantRead, WantWrite) and the caller polls the
// descriptor. Thread-safe: m_io serialises every call into OpenSSL (whose connection
// object allows one call at a time), and is held only for that call, never while a
// caller polls; callers that send whole messages serialise those themselves.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct ssl_st;
struct ssl_ctx_st;
struct evp_pkey_st;

namespace vanlink {

// Fingerprints are the SHA-256 of the key's DER public key, as 64 lowercase hex digits.
constexpr size_t kFingerprintChars = 64;

// A unit's key pair (Ed25519) and the self-signed certificate that carries its public
// key through the handshake. Immutable once made; shared by every connection of a unit.
class UnitKey {
 public:
  // The key in the PEM file, or a new one written there (readable by its owner alone)
  // when the file does not exist; null with a reason when it cannot be read or made.
  static std::shared_ptr<UnitKey> LoadOrCreate(const std::string& file, std::string& error);
  // A new key kept in memory only.
  static std::shared_ptr<UnitKey> Generate();
  ~UnitKey();
  UnitKey(const UnitKey&) = delete;
  UnitKey& operator=(const UnitKey&) = delete;
  const std::string& Fingerprint() const { return m_fingerprint; }
  ssl_ctx_st* ServerContext() const { return m_context; }

 private:
  UnitKey() = default;
  bool Init(evp_pkey_st* key);  // takes the key
  evp_pkey_st* m_key = nullptr;
  ssl_ctx_st* m_context = nullptr;
  std::string m_fingerprint;
};

class Channel {
 public:
  enum class Io { Done, WantRead, WantWrite, Closed };

  // The player's end of a connected socket (TLS client); null (and fd closed) when
  // OpenSSL cannot make one.
  static std::unique_ptr<Channel> Client(int fd);
  // A unit's end, proving key.
  static std::unique_ptr<Channel> Server(int fd, const UnitKey& key);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  int Fd() const { return m_fd; }
  // False for the benchmark's plain channels alone.
  bool Encrypted() const { return m_ssl != nullptr; }
  // One step of the handshake: Done once it is complete, Closed when it failed.
  Io Handshake();
  // The whole handshake within timeoutMs (cancel checked every 50 ms); false when it
  // failed, timed out or was cancelled.
  bool HandshakeWithin(int timeoutMs, const std::atomic<bool>* cancel = nullptr);
  // Up to capacity bytes of what has arrived; Done with got > 0, else what to wait for.
  Io Read(uint8_t* data, size_t capacity, size_t& got);
  // Some of the bytes (put of them); WantWrite when none could go now.
  Io Write(const uint8_t* data, size_t length, size_t& put);
  // Bytes the channel holds (decrypted, or read ahead and not yet decrypted) that the
  // socket no longer shows as readable.
  bool HasPending();
  // The peer's key fingerprint once the handshake is done; empty without TLS.
  std::string PeerFingerprint();
  // Wakes whoever polls the socket (shutdown); the descriptor stays until Close.
  void Shutdown();
  // Closes the descriptor now (later calls see Closed); the destructor does it otherwise.
  void Close();

 private:
  Channel(int fd, ssl_st* ssl) : m_fd(fd), m_ssl(ssl) {}
  // A channel over fd (closed when none can be made: null).
  static std::unique_ptr<Channel> Make(int fd, ssl_ctx_st* context, bool server);
  Io Result(int returned);  // under m_io: what an OpenSSL call's result means

  std::mutex m_io;  // guards m_ssl and the closing of m_fd
  int m_fd;
  ssl_st* m_ssl;  // null: a plain channel (the benchmark's peer)
  bool m_closed = false;
};

// Benchmark only: channels made after this carry the protocol without TLS, so that a
// benchmark compares the encrypted link with the same link in clear. Lumo itself never
// calls it (libvanlink.so does not export it).
void UsePlainChannelsForBenchmark(bool plain);

}  // namespace vanlink
