// winscard.dll's SCard functions that the tool binds, defined against the platform's own
// declarations in <winscard.h> (32-bit DWORD and LONG, pointer-sized context and card handles,
// SCARD_READERSTATEA with a 36-byte ATR), on top of the stand-in service. Two more exports let a test drive it: PcscSim_Command applies one
// script command at once, PcscSim_CommandsReceived counts the commands the cards got.
//
// PCSCSIM_SCRIPT names a script file that is loaded with the library (times count from then).
#include <windows.h>

#include <winscard.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/SmartCardService.h"

#define SIM_EXPORT extern "C" __declspec(dllexport)

namespace {

using sim::pcsc::Service;

LONG result(std::uint32_t code) { return static_cast<LONG>(code); }

Service& service() { return Service::instance(); }

std::string utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The script named by PCSCSIM_SCRIPT, malformed lines reported on standard error.
void loadScriptFromEnvironment() {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD n = GetEnvironmentVariableW(L"PCSCSIM_SCRIPT", path, static_cast<DWORD>(std::size(path)));
  if (n == 0 || n >= std::size(path)) return;
  FILE* file = _wfopen(path, L"rb");
  if (!file) {
    std::fprintf(stderr, "winscard stand-in: cannot open %s\n", utf8(path).c_str());
    return;
  }
  std::string text;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
  std::fclose(file);
  for (const auto& error : service().loadScript(text))
    std::fprintf(stderr, "%s\n", sim::formatScriptError(utf8(path), error).c_str());
}

[[maybe_unused]] const bool kStarted = (loadScriptFromEnvironment(), true);

}  // namespace

SIM_EXPORT LONG WINAPI SCardEstablishContext(DWORD scope, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
  if (!context) return result(sim::pcsc::kInvalidValue);
  std::uint64_t id = 0;
  const std::uint32_t r = service().establishContext(scope, id);
  if (r == sim::pcsc::kSuccess) *context = static_cast<SCARDCONTEXT>(id);
  return result(r);
}

SIM_EXPORT LONG WINAPI SCardReleaseContext(SCARDCONTEXT context) {
  return result(service().releaseContext(context));
}

SIM_EXPORT LONG WINAPI SCardListReadersA(SCARDCONTEXT context, LPCSTR, LPSTR readers, LPDWORD length) {
  if (!length) return result(sim::pcsc::kInvalidValue);
  std::uint32_t n = *length;
  const std::uint32_t r = service().listReaders(context, readers, n);
  *length = n;
  return result(r);
}

SIM_EXPORT LONG WINAPI SCardGetStatusChangeA(SCARDCONTEXT context, DWORD timeoutMs, LPSCARD_READERSTATEA states,
                                             DWORD count) {
  if (count > 0 && !states) return result(sim::pcsc::kInvalidValue);
  std::vector<sim::pcsc::StateQuery> queries(count);
  for (DWORD i = 0; i < count; ++i) {
    queries[i].reader = states[i].szReader ? states[i].szReader : "";
    queries[i].currentState = states[i].dwCurrentState;
  }
  const std::uint32_t r = service().getStatusChange(context, timeoutMs, queries);
  if (r == sim::pcsc::kSuccess || r == sim::pcsc::kTimeout) {
    for (DWORD i = 0; i < count; ++i) {
      states[i].dwEventState = queries[i].eventState;
      states[i].cbAtr = static_cast<DWORD>(queries[i].atr.size());
      std::copy(queries[i].atr.begin(), queries[i].atr.end(), states[i].rgbAtr);
    }
  }
  return result(r);
}

SIM_EXPORT LONG WINAPI SCardConnectA(SCARDCONTEXT context, LPCSTR reader, DWORD, DWORD protocols,
                                     LPSCARDHANDLE card, LPDWORD activeProtocol) {
  if (!reader || !card || !activeProtocol) return result(sim::pcsc::kInvalidValue);
  // A contactless card speaks T=1 through the reader.
  if ((protocols & sim::pcsc::kProtocolT1) == 0) return result(0x8010000F);  // protocol mismatch
  std::uint64_t id = 0;
  std::uint32_t protocol = 0;
  const std::uint32_t r = service().connect(context, reader, id, protocol);
  if (r == sim::pcsc::kSuccess) {
    *card = static_cast<SCARDHANDLE>(id);
    *activeProtocol = protocol;
  }
  return result(r);
}

SIM_EXPORT LONG WINAPI SCardDisconnect(SCARDHANDLE card, DWORD) { return result(service().disconnect(card)); }

SIM_EXPORT LONG WINAPI SCardTransmit(SCARDHANDLE card, LPCSCARD_IO_REQUEST sendPci, LPCBYTE send, DWORD sendLength,
                                     LPSCARD_IO_REQUEST, LPBYTE receive, LPDWORD receiveLength) {
  if (!sendPci || !send || !receive || !receiveLength) return result(sim::pcsc::kInvalidValue);
  std::uint32_t n = *receiveLength;
  const std::uint32_t r = service().transmit(card, send, sendLength, receive, n);
  *receiveLength = n;
  return result(r);
}

SIM_EXPORT LONG WINAPI SCardCancel(SCARDCONTEXT context) { return result(service().cancel(context)); }

// 0 when the command was applied; otherwise -1 and the reason on standard error.
SIM_EXPORT int PcscSim_Command(const char* line) {
  std::string error;
  if (service().command(line ? line : "", &error)) return 0;
  std::fprintf(stderr, "winscard stand-in: %s\n", error.c_str());
  return -1;
}

SIM_EXPORT DWORD PcscSim_CommandsReceived() { return service().commandsReceived(); }
