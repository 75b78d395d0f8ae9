/*
 * Speaks TLS as a client over another byte stream, using the function table of the system's
 * security interface. The constructor gets credentials, runs the handshake, checks the server's
 * certificate and then reads the record sizes that sendAll lays its records out by, so no
 * application data moves before the certificate is accepted. The handshake and receive share one
 * buffer of undecrypted bytes: what one leaves over, the other goes on with. Decrypted bytes wait
 * in a second buffer until the caller takes them.
 */
#include "platform/windows/schannel_session.h"

#include <wincrypt.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/failures.h"
#include "platform/windows/win32_unicode.h"

namespace rvz {
namespace {

// ISC_REQ_ALLOCATE_MEMORY makes Schannel allocate the tokens to send, which is why the handshake
// passes an empty output buffer and frees what comes back.
constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;

// No handshake message comes near this; a server that sends more is not
// setting up a session.
constexpr std::size_t kMaxHandshakeBytes = std::size_t{1024} * 1024;

// A code of 0 stands for a failure found here, not by the system: "TLS failure: handshake too long
// (error 0x00000000)".
[[noreturn]] void failTls(const char* what, long code) {
  char text[160];
  std::snprintf(text, sizeof text, "TLS failure: %s (error 0x%08lX)", what, static_cast<unsigned long>(code));
  throw FetchFailure(text);
}

// The security interface, loaded at the first https request: under Wine,
// loading it at start writes warnings about NTLM to the program's stderr,
// which is its journal. It stays loaded until the process ends.
const SecurityFunctionTableW& sspi() {
  // Initialised once, even when loading fails: the null is kept, and each later call throws
  // without another attempt.
  static const SecurityFunctionTableW* const table = []() -> const SecurityFunctionTableW* {
    const HMODULE library = LoadLibraryW(L"secur32.dll");
    if (library == nullptr) return nullptr;
    const auto initialise = reinterpret_cast<INIT_SECURITY_INTERFACE_W>(
        reinterpret_cast<void*>(GetProcAddress(library, "InitSecurityInterfaceW")));
    return initialise != nullptr ? initialise() : nullptr;
  }();
  if (table == nullptr) throw FetchFailure("TLS failure: the system's security interface is missing");
  return *table;
}

struct ContextBufferFree {
  void operator()(void* buffer) const { sspi().FreeContextBuffer(buffer); }
};
using ContextBuffer = std::unique_ptr<void, ContextBufferFree>;

struct CertificateFree {
  void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
struct ChainFree {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};

SecBuffer buffer(unsigned long type, void* bytes = nullptr, std::size_t length = 0) {
  return SecBuffer{static_cast<unsigned long>(length), type, bytes};
}

}  // namespace

SchannelSession::SchannelSession(ByteStream& transport, const std::string& host)
    : transport_(transport), host_(toWide(host)) {
  SCHANNEL_CRED settings{};
  settings.dwVersion = SCHANNEL_CRED_VERSION;
  // The chain and the name are checked below, so that the check is the
  // same on every Windows and under Wine.
  settings.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  wchar_t package[] = UNISP_NAME_W;
  const SECURITY_STATUS acquired =
      sspi().AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &settings, nullptr,
                                       nullptr, &credentials_.handle, nullptr);
  if (acquired != SEC_E_OK) failTls("no credentials", acquired);
  // Set only after success, so the destructor never frees a handle that was not acquired. If a
  // later step throws, the members are still destroyed and free what they hold.
  credentials_.held = true;
  handshake(true);
  checkCertificate();
  // The sizes depend on the negotiated cipher, so they can be asked for only after the handshake.
  const SECURITY_STATUS sized =
      sspi().QueryContextAttributesW(&context_.handle, SECPKG_ATTR_STREAM_SIZES, &sizes_);
  if (sized != SEC_E_OK) failTls("no record sizes", sized);
}

template <auto Free>
SchannelSession::SecurityHandle<Free>::~SecurityHandle() {
  if (held) (sspi().*Free)(&handle);
}

SchannelSession::~SchannelSession() = default;

bool SchannelSession::receiveMore() {
  std::array<char, std::size_t{16} * 1024> chunk;
  const std::size_t got = transport_.receive(chunk.data(), chunk.size());
  incoming_.append(chunk.data(), got);
  return got != 0;
}

// Each round feeds the buffered bytes to Schannel, drops what it consumed and sends the token it
// produced, until it reports SEC_E_OK. With `first` false the existing context is continued, as
// receive needs for messages after the setup.
void SchannelSession::handshake(bool first) {
  // The client speaks first, so a new session starts without reading.
  bool needMore = !first && incoming_.empty();
  for (;;) {
    if (needMore) {
      if (incoming_.size() > kMaxHandshakeBytes) failTls("handshake too long", 0);
      if (!receiveMore())
        throw FetchFailure("TLS failure: the server closed the connection in the handshake");
    }
    // The second, empty buffer is where Schannel reports input it did not use.
    std::array<SecBuffer, 2> in{buffer(SECBUFFER_TOKEN, incoming_.data(), incoming_.size()),
                                buffer(SECBUFFER_EMPTY)};
    SecBufferDesc inDesc{SECBUFFER_VERSION, static_cast<unsigned long>(in.size()), in.data()};
    std::array<SecBuffer, 1> out{buffer(SECBUFFER_TOKEN)};
    SecBufferDesc outDesc{SECBUFFER_VERSION, static_cast<unsigned long>(out.size()), out.data()};
    unsigned long granted = 0;
    // The first call has no context and no input and creates the context; later calls update that
    // same one.
    const SECURITY_STATUS status = sspi().InitializeSecurityContextW(
        &credentials_.handle, first ? nullptr : &context_.handle, host_.data(), kContextFlags, 0, 0,
        first ? nullptr : &inDesc, 0, first ? &context_.handle : nullptr, &outDesc, &granted, nullptr);
    if (first) context_.held = status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED;
    // Owned at once, so the token is freed on every way out of the round, including the throws
    // below.
    const ContextBuffer token(out[0].pvBuffer);
    // Nothing was consumed: the bytes stay, more are appended and the same call is repeated.
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      needMore = true;
      continue;
    }
    if (!first) {
      // The unused bytes are the last ones. Of 300 bytes with 120 extra, the first 180 are erased;
      // otherwise the next round would feed them again.
      if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer <= incoming_.size()) {
        incoming_.erase(0, incoming_.size() - in[1].cbBuffer);
      } else {
        incoming_.clear();
      }
    }
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) failTls("handshake refused", status);
    // Before the return below, since the last round can also produce a token the server waits for.
    if (token && out[0].cbBuffer > 0) {
      transport_.sendAll(std::string_view(static_cast<const char*>(token.get()), out[0].cbBuffer));
    }
    if (status == SEC_E_OK) return;
    first = false;
    needMore = incoming_.empty();
  }
}

void SchannelSession::checkCertificate() {
  PCCERT_CONTEXT presented = nullptr;
  const SECURITY_STATUS got =
      sspi().QueryContextAttributesW(&context_.handle, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &presented);
  if (got != SEC_E_OK || presented == nullptr) failTls("the server showed no certificate", got);
  const std::unique_ptr<const CERT_CONTEXT, CertificateFree> certificate(presented);

  std::array<char*, 1> usages{const_cast<char*>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA chainSettings{};
  chainSettings.cbSize = sizeof chainSettings;
  chainSettings.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chainSettings.RequestedUsage.Usage.cUsageIdentifier = static_cast<DWORD>(usages.size());
  chainSettings.RequestedUsage.Usage.rgpszUsageIdentifier = usages.data();
  PCCERT_CHAIN_CONTEXT built = nullptr;
  // The certificate's own store holds the intermediates the server sent, which may be needed to
  // reach a root.
  if (CertGetCertificateChain(nullptr, certificate.get(), nullptr, certificate->hCertStore, &chainSettings, 0,
                              nullptr, &built) == FALSE) {
    failTls("no certificate chain", static_cast<long>(GetLastError()));
  }
  const std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> chain(built);

  SSL_EXTRA_CERT_CHAIN_POLICY_PARA server{};
  server.cbSize = sizeof server;
  server.dwAuthType = AUTHTYPE_SERVER;
  server.pwszServerName = host_.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &server;
  CERT_CHAIN_POLICY_STATUS verdict{};
  verdict.cbSize = sizeof verdict;
  // The return value only tells whether the check could run; the verdict itself is in dwError.
  if (CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &verdict) == FALSE) {
    failTls("certificate not checked", static_cast<long>(GetLastError()));
  }
  if (verdict.dwError != 0) failTls("certificate refused", static_cast<long>(verdict.dwError));
}

void SchannelSession::sendAll(std::string_view bytes) {
  while (!bytes.empty()) {
    // With a cbMaximumMessage of 16384, 40000 bytes go out as records of 16384, 16384 and 7232.
    const std::size_t part = std::min<std::size_t>(bytes.size(), sizes_.cbMaximumMessage);
    // EncryptMessage works in place, so the text is copied between room for the header and the
    // trailer.
    std::string record(sizes_.cbHeader + part + sizes_.cbTrailer, '\0');
    std::memcpy(record.data() + sizes_.cbHeader, bytes.data(), part);
    std::array<SecBuffer, 4> parts{
        buffer(SECBUFFER_STREAM_HEADER, record.data(), sizes_.cbHeader),
        buffer(SECBUFFER_DATA, record.data() + sizes_.cbHeader, part),
        buffer(SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + part, sizes_.cbTrailer),
        buffer(SECBUFFER_EMPTY)};
    SecBufferDesc description{SECBUFFER_VERSION, static_cast<unsigned long>(parts.size()), parts.data()};
    const SECURITY_STATUS status = sspi().EncryptMessage(&context_.handle, 0, &description, 0);
    if (status != SEC_E_OK) failTls("cannot encrypt", status);
    // The lengths are read back from the buffers, as the trailer can turn out shorter than the
    // room kept for it.
    transport_.sendAll(
        std::string_view(record.data(), parts[0].cbBuffer + parts[1].cbBuffer + parts[2].cbBuffer));
    bytes.remove_prefix(part);
  }
}

std::size_t SchannelSession::receive(char* into, std::size_t most) {
  // A record can decrypt to no data, so this goes on until there are bytes or the stream has
  // ended. Bytes decrypted before the end are still handed out first.
  while (plain_.empty() && !ended_) {
    if (!incoming_.empty()) {
      std::array<SecBuffer, 4> parts{buffer(SECBUFFER_DATA, incoming_.data(), incoming_.size()),
                                     buffer(SECBUFFER_EMPTY), buffer(SECBUFFER_EMPTY),
                                     buffer(SECBUFFER_EMPTY)};
      SecBufferDesc description{SECBUFFER_VERSION, static_cast<unsigned long>(parts.size()), parts.data()};
      const SECURITY_STATUS status = sspi().DecryptMessage(&context_.handle, &description, 0, nullptr);
      if (status == SEC_E_OK || status == SEC_I_RENEGOTIATE || status == SEC_I_CONTEXT_EXPIRED) {
        // Both point into incoming_, which is decrypted in place.
        std::string extra;
        // DecryptMessage relabels the buffers, so they are found by type, not by position.
        for (const SecBuffer& part : parts) {
          if (part.BufferType == SECBUFFER_DATA)
            plain_.append(static_cast<const char*>(part.pvBuffer), part.cbBuffer);
          if (part.BufferType == SECBUFFER_EXTRA)
            extra.assign(static_cast<const char*>(part.pvBuffer), part.cbBuffer);
        }
        incoming_ = std::move(extra);
        // The server's close_notify.
        if (status == SEC_I_CONTEXT_EXPIRED) ended_ = true;
        // After a TLS 1.3 handshake the server may send more handshake
        // messages (session tickets): they go back to the handshake.
        if (status == SEC_I_RENEGOTIATE) handshake(false);
        continue;
      }
      if (status != SEC_E_INCOMPLETE_MESSAGE) failTls("cannot decrypt", status);
    }
    // A record is at most 16 KiB and its framing; the transport's end cuts
    // a longer wait short.
    if (!receiveMore()) ended_ = true;
  }
  // With 5000 bytes decrypted and `most` 4096, this call gives 4096 and the next 904, without
  // touching the transport.
  const std::size_t given = std::min(most, plain_.size());
  std::memcpy(into, plain_.data(), given);
  plain_.erase(0, given);
  return given;
}

}  // namespace rvz
