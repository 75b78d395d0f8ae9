#pragma once

#include <windows.h>
// After windows.h, which they build on.
#define SECURITY_WIN32
#include <security.h>
// After security.h.
#include <schannel.h>

#include <string>

#include "platform/windows/win32_byte_stream.h"

namespace rvz {

// TLS over another stream, with the system's Schannel and its certificate
// store: the handshake and the check of the server's certificate chain and
// name happen in the constructor, which throws FetchFailure ("TLS
// failure: …") when either is refused.
class SchannelSession : public ByteStream {
 public:
  SchannelSession(ByteStream& transport, const std::string& host);
  ~SchannelSession() override;
  SchannelSession(const SchannelSession&) = delete;
  SchannelSession& operator=(const SchannelSession&) = delete;

  void sendAll(std::string_view bytes) override;
  std::size_t receive(char* into, std::size_t most) override;

 private:
  // Runs handshake messages until the session is set up; `incoming_` may
  // already hold the server's first.
  void handshake(bool first);
  void checkCertificate();
  // Appends the transport's next bytes to `incoming_`; false at its end.
  bool receiveMore();

  // A handle of the security interface that `Free` of its function table
  // frees once it is held.
  template <auto Free>
  struct SecurityHandle {
    SecurityHandle() = default;
    ~SecurityHandle();
    SecurityHandle(const SecurityHandle&) = delete;
    SecurityHandle& operator=(const SecurityHandle&) = delete;
    SecHandle handle{};
    bool held = false;
  };

  ByteStream& transport_;
  std::wstring host_;
  SecurityHandle<&SecurityFunctionTableW::FreeCredentialsHandle> credentials_;
  // After the credentials: deleted before them.
  SecurityHandle<&SecurityFunctionTableW::DeleteSecurityContext> context_;
  SecPkgContext_StreamSizes sizes_{};
  std::string incoming_;  // received, not yet decrypted
  std::string plain_;     // decrypted, not yet handed out
  bool ended_ = false;
};

}  // namespace rvz
