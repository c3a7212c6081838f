#include "tests/pcsc/PrivatePcscd.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace pcsctest {
namespace fs = std::filesystem;
namespace {

constexpr const char* kVpcdDriver = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";

std::string findProgram(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin"}) {
    const fs::path p = fs::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

// A free local port whose next port is free too (vpcd's two slots).
std::uint16_t freePortPair() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int a = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(a, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(a, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(a);
      continue;
    }
    const std::uint16_t port = ntohs(addr.sin_port);
    const int b = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in next = addr;
    next.sin_port = htons(static_cast<std::uint16_t>(port + 1));
    const bool ok = port < 65535 && ::bind(b, reinterpret_cast<sockaddr*>(&next), sizeof next) == 0;
    ::close(b);
    ::close(a);
    if (ok) return port;
  }
  throw std::runtime_error("no free port pair for vpcd");
}

bool readAll(int fd, std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::recv(fd, data, n, 0);
    if (got <= 0) return false;
    data += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool sendMessage(int fd, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(payload.size() >> 8),
                                static_cast<std::uint8_t>(payload.size())};
  out.insert(out.end(), payload.begin(), payload.end());
  return ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size());
}

}  // namespace

std::string whatIsMissing() {
  if (findProgram("pcscd").empty()) return "pcscd (package pcscd)";
  if (void* lib = ::dlopen("libpcsclite.so.1", RTLD_NOW | RTLD_LOCAL)) {
    ::dlclose(lib);
  } else {
    return "libpcsclite.so.1 (package libpcsclite1)";
  }
  if (::access(kVpcdDriver, R_OK) != 0) return "vpcd (package vsmartcard-vpcd)";
  return {};
}

fs::path socketPath() {
  static const fs::path path = [] {
    const fs::path dir = fs::temp_directory_path() / ("chipreg-pcscd-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path socket = dir / "pcscd.comm";
    ::setenv("PCSCLITE_CSOCK_NAME", socket.c_str(), 1);
    return socket;
  }();
  return path;
}

PrivatePcscd::PrivatePcscd(bool readers) {
  static int instances = 0;
  dir_ = socketPath().parent_path() / ("service-" + std::to_string(++instances));
  fs::remove_all(dir_);
  fs::create_directories(dir_ / "conf");
  fs::create_directories(dir_ / "run");
  port_ = freePortPair();
  if (readers) {
    std::ofstream conf(dir_ / "conf" / "vpcd");
    conf << "FRIENDLYNAME \"Virtual PCD\"\nDEVICENAME /dev/null:" << port_ << "\nLIBPATH "
         << kVpcdDriver << "\nCHANNELID " << port_ << "\n";
  }
}

PrivatePcscd::~PrivatePcscd() {
  stop();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void PrivatePcscd::start() {
  if (pid_ > 0) return;
  const fs::path socket = socketPath();
  ::unlink(socket.c_str());
  // The service is started the way a socket-activating system starts it: the listening socket is
  // made here and handed over as descriptor 3, so it can live anywhere.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 16) != 0) {
    throw std::runtime_error("cannot listen on " + socket.string());
  }
  ++starts_;
  const std::string logPath = (dir_ / ("pcscd-" + std::to_string(starts_) + ".log")).string();
  const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

  // Everything the child needs is made before the fork: only system calls run after it.
  const std::string program = findProgram("pcscd");
  const std::string conf = (dir_ / "conf").string();
  const std::string run = (dir_ / "run").string();
  const std::string script = "LISTEN_PID=$$ exec \"$0\" --foreground --auto-exit -c \"$1\"";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "LISTEN_", 7) != 0) env.emplace_back(*e);
  }
  env.emplace_back("LISTEN_FDS=1");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* argv[] = {"sh", "-c", script.c_str(), program.c_str(), conf.c_str(), nullptr};

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Its own /run/pcscd where the process may make a mount namespace (the pid file goes there);
    // elsewhere the shared one.
    if (::unshare(CLONE_NEWNS) == 0) {
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
      ::mkdir("/run/pcscd", 0755);
      ::mount(run.c_str(), "/run/pcscd", nullptr, MS_BIND, nullptr);
    }
    ::dup2(listener, 3);
    if (logFd >= 0) {
      ::dup2(logFd, 1);
      ::dup2(logFd, 2);
    }
    ::execve("/bin/sh", const_cast<char**>(argv), envp.data());
    ::_exit(127);
  }
  ::close(listener);  // once the service ends, a client's connect fails at once
  if (logFd >= 0) ::close(logFd);
  if (pid < 0) throw std::runtime_error("fork failed");
  pid_ = pid;
}

void PrivatePcscd::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  ::unlink(socketPath().c_str());
}

// pcscd reads the configuration of readers that are not USB devices only when it starts (a
// SIGUSR1 makes it look again, but adds and removes nothing), so a reader that goes while the
// service stays is a USB device only real hardware shows; here the service comes back without it.
void PrivatePcscd::removeReader() {
  fs::rename(dir_ / "conf" / "vpcd", dir_ / "vpcd.off");
  restart();
}

void PrivatePcscd::restoreReader() {
  fs::rename(dir_ / "vpcd.off", dir_ / "conf" / "vpcd");
  restart();
}

void PrivatePcscd::restart() {
  if (pid_ <= 0) return;
  stop();
  start();
}

std::string PrivatePcscd::log() const {
  std::ostringstream all;
  for (int i = 1; i <= starts_; ++i) {
    std::ifstream in(dir_ / ("pcscd-" + std::to_string(i) + ".log"));
    all << "--- pcscd run " << i << " ---\n" << in.rdbuf();
  }
  return all.str();
}

VirtualCard::VirtualCard(std::uint16_t port, std::vector<std::uint8_t> answer)
    : port_(port), answer_(std::move(answer)), thread_([this] { run(); }) {}

VirtualCard::~VirtualCard() {
  stop_ = true;
  {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }
  thread_.join();
}

void VirtualCard::run() {
  while (!stop_) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port_);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      // No reader listening (yet, or any more): keep trying while the card is on it.
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      fd_ = fd;
    }
    if (!stop_) serve(fd);
    {
      std::lock_guard lock(mutex_);
      fd_ = -1;
    }
    ::close(fd);
  }
}

bool VirtualCard::serve(int fd) {
  // A contactless storage card's ATR as PC/SC readers build it (T=0 and T=1 offered).
  static const std::vector<std::uint8_t> kAtr{0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C,
                                              0xA0, 0x00, 0x00, 0x03, 0x06, 0x03, 0x00,
                                              0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};
  static const std::vector<std::uint8_t> kGetUid{0xFF, 0xCA, 0x00, 0x00, 0x00};
  for (;;) {
    std::uint8_t header[2];
    if (!readAll(fd, header, 2)) return false;
    std::vector<std::uint8_t> message(static_cast<std::size_t>(header[0] << 8 | header[1]));
    if (!readAll(fd, message.data(), message.size())) return false;
    if (message.size() == 1) {
      // Control: 0 power off, 1 power on, 2 reset, 4 ATR wanted (the only one answered).
      if (message[0] == 4 && !sendMessage(fd, kAtr)) return false;
      continue;
    }
    if (message == kGetUid) {
      ++commands_;
      if (!sendMessage(fd, answer_)) return false;
    } else if (!sendMessage(fd, {0x6D, 0x00})) {
      return false;
    }
  }
}

}  // namespace pcsctest
