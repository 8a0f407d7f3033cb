// ZLog from the outside: the program runs as a child process on a
// pseudo-terminal whose other side plays the modem; its port prefix and
// timings come from a property file. The port-layer and log helpers are
// also checked in-process.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/modemlog/zlog.h"

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// ---- RFC 1662 FCS-16, written from the RFC (bitwise, reflected 0x8408) ----
uint16_t Fcs16(const Bytes& data) {
  uint16_t fcs = 0xFFFF;
  for (uint8_t b : data) {
    fcs ^= b;
    for (int i = 0; i < 8; ++i) fcs = (fcs & 1) ? static_cast<uint16_t>((fcs >> 1) ^ 0x8408) : static_cast<uint16_t>(fcs >> 1);
  }
  return fcs;
}

// Undoes the 0x7D escapes of an HDLC-like frame (without its closing 0x7E).
Bytes Unescape(const Bytes& frame) {
  Bytes out;
  for (size_t i = 0; i < frame.size(); ++i) {
    if (frame[i] == 0x7D && i + 1 < frame.size()) {
      out.push_back(static_cast<uint8_t>(frame[++i] ^ 0x20));
    } else {
      out.push_back(frame[i]);
    }
  }
  return out;
}

std::string TempDir() {
  char tmpl[] = "/tmp/zlog_test_XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d != nullptr ? d : "";
}

void RemoveTree(const std::string& path) {
  const std::string cmd = "rm -rf '" + path + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

bool Exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

long long FileSize(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::string ReadFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::vector<std::string> List(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0 && n != "." &&
        n != "..")
      out.push_back(n);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// Waits for a condition on files of a directory: re-checked on every change
// that inotify reports there, and at least every 100 ms.
bool WaitForFiles(const std::string& dir, const std::function<bool()>& ready, int timeout_ms = 10000) {
  const int in = inotify_init1(IN_NONBLOCK);
  inotify_add_watch(in, dir.c_str(), IN_CREATE | IN_MODIFY | IN_DELETE | IN_CLOSE_WRITE);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool ok = ready();
  while (!ok && Clock::now() < deadline) {
    struct pollfd p = {in, POLLIN, 0};
    ::poll(&p, 1, 100);
    char buf[4096];
    while (::read(in, buf, sizeof(buf)) > 0) {
    }
    ok = ready();
  }
  close(in);
  return ok;
}

// The tool as a child process with its standard input and output on pipes.
class Tool {
 public:
  // fsize: a file-size limit (RLIMIT_FSIZE) that the child sets on itself
  // before it runs the tool, with SIGXFSZ at its default action.
  Tool(const std::string& cwd, const std::string& props, const std::vector<std::string>& args,
       const struct rlimit* fsize = nullptr) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    std::vector<std::string> env_store;
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "HOST_PROPERTY_FILE=", 19) != 0) env_store.push_back(*e);
    env_store.push_back("HOST_PROPERTY_FILE=" + props);
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_store = {ZLOG_BINARY};
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (fsize != nullptr) {
      // Only async-signal-safe calls between fork and exec.
      const char* dir = cwd.c_str();
      pid_ = fork();
      if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        signal(SIGXFSZ, SIG_DFL);
        if (chdir(dir) != 0 || setrlimit(RLIMIT_FSIZE, fsize) != 0) _exit(127);
        execve(ZLOG_BINARY, argv.data(), envp.data());
        _exit(127);
      }
    } else {
      // SIGPIPE at its default action, as a shell starts the tool (whatever
      // the test runner's own disposition).
      posix_spawnattr_t attr;
      posix_spawnattr_init(&attr);
      sigset_t defaults;
      sigemptyset(&defaults);
      sigaddset(&defaults, SIGPIPE);
      posix_spawnattr_setsigdefault(&attr, &defaults);
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
      if (posix_spawn(&pid_, ZLOG_BINARY, &fa, &attr, argv.data(), envp.data()) != 0) pid_ = -1;
      posix_spawnattr_destroy(&attr);
    }
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }

  ~Tool() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  void Type(const std::string& text) {
    if (::write(stdin_, text.data(), text.size()) < 0) ADD_FAILURE() << "stdin write failed";
  }
  void CloseInput() {
    close(stdin_);
    stdin_ = -1;
  }
  // The reader of the tool's console quits: its end of the pipe is closed.
  void CloseOutput() {
    close(stdout_);
    stdout_ = -1;
  }

  // Waits until the output holds `text` after position `from`; its position or npos.
  size_t WaitOutput(const std::string& text, size_t from = 0, int timeout_ms = 10000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const size_t at = output_.find(text, from);
      if (at != std::string::npos) return at;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || !Pump(static_cast<int>(left))) return std::string::npos;
    }
  }

  // Waits for the exit; the exit status, or -1 on timeout or a signal.
  int WaitExit(int timeout_ms = 10000) {
    int status = 0;
    return WaitStatus(&status, timeout_ms) ? (WIFEXITED(status) ? WEXITSTATUS(status) : -1) : -1;
  }
  // Waits for the exit; false on timeout, else the wait status in *status.
  bool WaitStatus(int* status, int timeout_ms = 10000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < deadline) {
      const pid_t r = waitpid(pid_, status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        while (Pump(0)) {
        }
        return true;
      }
      Pump(50);
    }
    return false;
  }

  const std::string& output() const { return output_; }

 private:
  // Reads what the child printed; false at the end of its output or on timeout.
  bool Pump(int timeout_ms) {
    if (stdout_ < 0) return false;
    struct pollfd p = {stdout_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(stdout_, buf, sizeof(buf));
    if (n <= 0) return false;
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  bool exited_ = false;
  std::string output_;
};

// The modem: the master side of a pseudo-terminal whose slave is reached
// through a symlink named like the diagnostic port.
class Modem {
 public:
  explicit Modem(const std::string& link) : link_(link) {
    char name[256] = {0};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    // The tool must not inherit the modem's ends: a hang-up closes the last master.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    slave_path_ = name;
    struct termios t;
    tcgetattr(master_, &t);
    cfmakeraw(&t);
    tcsetattr(master_, TCSANOW, &t);
    // The test keeps a slave descriptor open (and never reads it), so the
    // line stays up while the tool has closed its end.
    Plug();
  }
  ~Modem() {
    unlink(link_.c_str());
    close(master_);
    close(slave_);
  }
  void Plug() {
    if (symlink(slave_path_.c_str(), link_.c_str()) != 0) ADD_FAILURE() << "symlink failed";
  }
  void Unplug() { unlink(link_.c_str()); }
  // The modem hangs up while its node stays: the line is gone for good.
  void HangUp() {
    close(master_);
    master_ = -1;
  }

  // Reads one frame (up to and including 0x7E); empty on timeout.
  Bytes ReadFrame(int timeout_ms = 10000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      for (size_t i = 0; i < pending_.size(); ++i) {
        if (pending_[i] == 0x7E) {
          Bytes f(pending_.begin(), pending_.begin() + static_cast<long>(i) + 1);
          pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(i) + 1);
          return f;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return {};
      struct pollfd p = {master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return {};
      uint8_t buf[4096];
      const ssize_t n = ::read(master_, buf, sizeof(buf));
      if (n > 0) pending_.insert(pending_.end(), buf, buf + n);
    }
  }

  // Writes as much of b as the line takes within timeout_ms (a tool that has
  // stopped reading leaves the rest unsent); the count written.
  size_t SendWithin(const Bytes& b, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    size_t done = 0;
    while (done < b.size()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      struct pollfd p = {master_, POLLOUT, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      const ssize_t n = ::write(master_, b.data() + done, std::min<size_t>(b.size() - done, 4096));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

  void Send(const Bytes& b) {
    size_t done = 0;
    while (done < b.size()) {
      const ssize_t n = ::write(master_, b.data() + done, b.size() - done);
      if (n <= 0) {
        ADD_FAILURE() << "modem write failed";
        return;
      }
      done += static_cast<size_t>(n);
    }
  }

 private:
  std::string link_;
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  Bytes pending_;
};

// A run directory with its property file and command file.
class ZlogRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempDir();
    ASSERT_FALSE(dir_.empty());
    props_ = dir_ + "/props";
    std::ofstream p(props_);
    p << "vendor.zlog.port_prefix=" << dir_ << "/ttyUSB\n"
      << "vendor.zlog.read_timeout_ms=300\n"
      << "vendor.zlog.supervise_ms=100\n"
      << "vendor.zlog.resend_pause_ms=50\n"
      << "vendor.zlog.resume_pause_ms=50\n";
  }
  void TearDown() override { RemoveTree(dir_); }

  std::string RunDir(const std::string& save) {
    const auto dirs = List(save, "");
    for (const auto& d : dirs)
      if (d.rfind("lumdilog_", 0) == 0) return save + "/" + d + "/";
    return "";
  }

  // Reads the five stop frames and checks them against the RFC 1662 check.
  void ExpectStopFrames(Modem& modem) {
    const Bytes payloads[] = {{0x60, 0x00},
                              {0x73, 0, 0, 0, 0, 0, 0, 0},
                              {0x7D, 0x05, 0, 0, 0, 0, 0, 0},
                              {0x4B, 0x04, 0x0E, 0x00},
                              {0x4B, 0x04, 0x0E, 0x00}};
    for (const Bytes& payload : payloads) {
      const Bytes frame = modem.ReadFrame();
      ASSERT_FALSE(frame.empty());
      ASSERT_EQ(frame.back(), 0x7E);
      const Bytes body = Unescape(Bytes(frame.begin(), frame.end() - 1));
      ASSERT_EQ(body.size(), payload.size() + 2);
      EXPECT_EQ(Bytes(body.begin(), body.end() - 2), payload);
      // FCS over payload and its check sequence gives the RFC's good value.
      EXPECT_EQ(Fcs16(body), 0xF0B8);
      const uint16_t fcs = static_cast<uint16_t>(~Fcs16(payload));
      EXPECT_EQ(body[body.size() - 2], fcs & 0xFF);
      EXPECT_EQ(body[body.size() - 1], fcs >> 8);
    }
  }

  std::string dir_;
  std::string props_;
};

// ---- Command line ---------------------------------------------------------

struct OptionCase {
  std::vector<std::string> args;
  const char* message;   // expected console text
  bool valid;            // the command line is accepted (the start then fails: no port)
  const char* text_log;  // expected in the text log of an accepted line
};

TEST_F(ZlogRun, CommandLineOptions) {
  const std::string long_name(1024, 'a');
  const OptionCase cases[] = {
      {{}, "port[" , true, "the file of max size is 20M"},
      {{}, "configuration file<diag_start.dat>, log directory<./lumdilog/lumdilog_", true, "the cache  is 64K"},
      {{"-c", "1024"}, "not found!", true, "the cache  is 1024K"},
      {{"-c", "0"}, "not found!", true, "the cache  is 0K"},
      {{"-c", "1025"}, "[ERROR]Cache size can not exceed 1024KB", false, nullptr},
      {{"-c", "1a"}, "[ERROR]Cache size format error", false, nullptr},
      {{"-m", "0"}, "[ERROR]File size cannot be 0", false, nullptr},
      {{"-m", "x1"}, "[ERROR]File size format error", false, nullptr},
      {{"-m", "3", "-m", "4"}, "not found!", true, "the file of max size is 4M"},
      {{"-p", "ttyUSB12"}, "ttyUSB12] not found!", true, nullptr},
      {{"-p", "ttyUSB123"}, "[ERROR]Port is incorrect", false, nullptr},
      {{"-p", "/dev/ttyUSB1"}, "[ERROR]Port is incorrect", false, nullptr},
      {{"-b", "1200"}, "[ERROR]Baudrate size format error", false, nullptr},
      {{"-b", "921600"}, "not found!", true, nullptr},
      {{"-s"}, "[ERROR]Missing parameter", false, nullptr},
      {{"-s", "out", "word"}, "[ERROR]Parameter format error", false, nullptr},
      {{"-s", "p"}, "[ERROR]:Invalid Parameter p", false, nullptr},
      {{"-s", long_name}, "[ERROR]The path length is out of range", false, nullptr},
      // An empty save path names no directory; the run directory under it
      // was made at the file-system root.
      {{"-s", ""}, "[ERROR]The path length is out of range", false, nullptr},
      {{"-s", "out/"}, "log directory<out/lumdilog_", true, nullptr},
      {{"-f", "missing.dat"}, "[ERROR]File not found", false, nullptr},
      {{"-f", long_name}, "[ERROR]File name length is out of range", false, nullptr},
      {{"-x"}, "[ERROR]Parameter not recognized", false, nullptr},
      {{"word"}, "not found!", true, nullptr},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a.substr(0, 16) + " ";
    SCOPED_TRACE(shown);
    const std::string cwd = dir_ + "/case";
    ASSERT_EQ(mkdir(cwd.c_str(), 0700), 0);
    Tool tool(cwd, props_, c.args);
    ASSERT_TRUE(tool.started());
    EXPECT_EQ(tool.WaitExit(), 1);  // refused, or no port to capture from
    EXPECT_NE(tool.output().find(c.message), std::string::npos) << tool.output();
    const std::string save = cwd + (shown.rfind("-s out", 0) == 0 ? "/out" : "/lumdilog");
    if (c.valid) {
      EXPECT_NE(tool.output().find("start to catch log error."), std::string::npos);
      const std::string run = RunDir(save);
      ASSERT_FALSE(run.empty());
      if (c.text_log != nullptr) {
        const auto logs = List(run, ".log");
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_NE(ReadFile(run + logs[0]).find(c.text_log), std::string::npos);
      }
    } else {
      EXPECT_TRUE(List(cwd, "").empty()) << "a refused command line creates nothing";
    }
    RemoveTree(cwd);
  }
}

// ---- Capture ---------------------------------------------------------------

TEST_F(ZlogRun, CapturesRotatesRecreatesAndStopsOnStoplog) {
  Modem modem(dir_ + "/ttyUSB0");
  // Two frames and trailing bytes without a closing 0x7E (never sent).
  WriteFile(dir_ + "/cmd.dat", {0x01, 0x02, 0x7E, 0x03, 0x7D, 0x5E, 0x7E, 0x09});
  Tool tool(dir_, props_, {"-p", "ttyUSB0", "-s", dir_ + "/out", "-f", dir_ + "/cmd.dat", "-m", "1"});
  ASSERT_TRUE(tool.started());

  // The first frame goes unanswered and is written again; then answered.
  EXPECT_EQ(modem.ReadFrame(), (Bytes{0x01, 0x02, 0x7E}));
  EXPECT_EQ(modem.ReadFrame(), (Bytes{0x01, 0x02, 0x7E}));
  modem.Send({0x55});
  EXPECT_EQ(modem.ReadFrame(), (Bytes{0x03, 0x7D, 0x5E, 0x7E}));
  modem.Send({0x56});

  const size_t at = tool.WaitOutput("log file(");
  ASSERT_NE(at, std::string::npos) << tool.output();
  const size_t end = tool.output().find(')', at);
  const std::string first = tool.output().substr(at + 9, end - at - 9);
  const std::string run = RunDir(dir_ + "/out");
  ASSERT_FALSE(run.empty());
  EXPECT_EQ(first.rfind(run, 0), 0u);
  EXPECT_EQ(first.substr(first.size() - 5), ".nuxa");

  // Exactly the maximum size stays in one file.
  Bytes mb(1048576);
  for (size_t i = 0; i < mb.size(); ++i) mb[i] = static_cast<uint8_t>(i * 7 + i / 997);
  modem.Send(mb);
  ASSERT_TRUE(WaitForFiles(run, [&] { return FileSize(first) == 1048576; })) << FileSize(first);
  EXPECT_EQ(List(run, ".nuxa").size(), 1u);
  EXPECT_EQ(ReadFile(first), std::string(mb.begin(), mb.end()));

  // One byte more exceeds it: the next data file starts.
  modem.Send({0xAB});
  ASSERT_TRUE(WaitForFiles(run, [&] { return List(run, ".nuxa").size() == 2; }));
  EXPECT_EQ(FileSize(first), 1048577);
  const auto files = List(run, ".nuxa");
  const std::string second = run + (run + files[0] == first ? files[1] : files[0]);
  ASSERT_NE(tool.WaitOutput("log file(" + second + ")"), std::string::npos);

  // A deleted data file is recreated empty and the capture goes on into it.
  ASSERT_EQ(unlink(second.c_str()), 0);
  ASSERT_TRUE(WaitForFiles(run, [&] { return Exists(second); }));
  modem.Send({'t', 'a', 'i', 'l'});
  ASSERT_TRUE(WaitForFiles(run, [&] { return ReadFile(second) == "tail"; })) << ReadFile(second);

  // A deleted text log is recreated with "log start".
  const auto logs = List(run, ".log");
  ASSERT_EQ(logs.size(), 1u);
  ASSERT_EQ(unlink((run + logs[0]).c_str()), 0);
  ASSERT_TRUE(WaitForFiles(run, [&] { return ReadFile(run + logs[0]).find("log start") != std::string::npos; }));

  tool.Type("hello stoplog\n");
  ExpectStopFrames(modem);
  EXPECT_EQ(tool.WaitExit(), 0) << tool.output();
  EXPECT_NE(tool.output().find("program is coming to the end..."), std::string::npos);
  EXPECT_NE(tool.output().find("stop catching log, directory<" + run + ">."), std::string::npos);
  EXPECT_NE(tool.output().find("end of program!"), std::string::npos);
}

TEST_F(ZlogRun, ResumesAfterReplugAndStopsOnSigint) {
  Modem modem(dir_ + "/ttyUSB3");
  WriteFile(dir_ + "/cmd.dat", {0x4B, 0x7E});
  Tool tool(dir_, props_, {"-p", "ttyUSB3", "-s", dir_ + "/out", "-f", dir_ + "/cmd.dat"});
  ASSERT_TRUE(tool.started());
  EXPECT_EQ(modem.ReadFrame(), (Bytes{0x4B, 0x7E}));
  modem.Send({0x01});
  const size_t at = tool.WaitOutput("log file(");
  ASSERT_NE(at, std::string::npos) << tool.output();
  const std::string data = tool.output().substr(at + 9, tool.output().find(')', at) - at - 9);
  const std::string run = RunDir(dir_ + "/out");
  modem.Send({'A', 'A', 'A', 'A'});
  ASSERT_TRUE(WaitForFiles(run, [&] { return ReadFile(data) == "AAAA"; }));

  modem.Unplug();
  const size_t lost = tool.WaitOutput("port[" + dir_ + "/ttyUSB3] disconnected");
  ASSERT_NE(lost, std::string::npos) << tool.output();
  ASSERT_NE(tool.WaitOutput("waiting...", lost), std::string::npos);
  modem.Plug();
  // The resume sends the command file again and appends to the same file.
  EXPECT_EQ(modem.ReadFrame(), (Bytes{0x4B, 0x7E}));
  modem.Send({0x01});
  ASSERT_NE(tool.WaitOutput("log file(" + data + ")", lost), std::string::npos) << tool.output();
  modem.Send({'B', 'B', 'B', 'B'});
  ASSERT_TRUE(WaitForFiles(run, [&] { return ReadFile(data) == "AAAABBBB"; })) << ReadFile(data);
  EXPECT_EQ(List(dir_ + "/out", "").size(), 1u);  // one run directory
  EXPECT_EQ(List(run, ".nuxa").size(), 1u);

  ASSERT_EQ(kill(tool.pid(), SIGINT), 0);
  ExpectStopFrames(modem);
  EXPECT_EQ(tool.WaitExit(), 0) << tool.output();
  EXPECT_NE(tool.output().find("end of program!"), std::string::npos);
  const auto logs = List(run, ".log");
  ASSERT_EQ(logs.size(), 1u);
  const std::string text = ReadFile(run + logs[0]);
  size_t starts = 0;
  for (size_t p = text.find("log started!"); p != std::string::npos; p = text.find("log started!", p + 1)) ++starts;
  EXPECT_EQ(starts, 2u);
}

TEST_F(ZlogRun, EndOfInputDoesNotEndTheCaptureAndAnUnansweredFrameIsWrittenTenTimes) {
  Modem modem(dir_ + "/ttyUSB1");
  WriteFile(dir_ + "/cmd.dat", {0x10, 0x7E});
  Tool tool(dir_, props_, {"-p", "ttyUSB1", "-s", dir_ + "/out", "-f", dir_ + "/cmd.dat"});
  ASSERT_TRUE(tool.started());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(modem.ReadFrame(), (Bytes{0x10, 0x7E})) << i;
  ASSERT_NE(tool.WaitOutput("log file("), std::string::npos);
  EXPECT_TRUE(modem.ReadFrame(400).empty());  // no eleventh write
  tool.CloseInput();
  modem.Send({'x'});
  ASSERT_EQ(kill(tool.pid(), SIGINT), 0);
  ExpectStopFrames(modem);
  EXPECT_EQ(tool.WaitExit(), 0) << tool.output();
}

// The data files' file system refuses bytes: a file-size limit of 64 KiB on
// the tool. The capture stops at the first refused write with an error line,
// as on a full disk, and the program ends by itself with a failure status;
// the file holds exactly what was accepted. The limit is met as a user meets
// it (SIGXFSZ at its default action: the tool was killed by the signal
// without a word), and with the signal ignored by the tool's parent, where
// the write past the limit fails with EFBIG like a write to a full disk.
TEST_F(ZlogRun, AWriteTheFileSystemRefusesEndsTheCaptureWithAFailure) {
  const struct rlimit limit = {65536, 65536};
  struct Case {
    const char* what;
    bool parent_ignores;  // else the child sets the limit on itself before exec
  };
  const Case cases[] = {{"file-size limit, SIGXFSZ at its default", false},
                        {"file-size limit, SIGXFSZ ignored (as a full disk)", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir_ + (c.parent_ignores ? "/out2" : "/out1");
    Modem modem(dir_ + "/ttyUSB4");
    WriteFile(dir_ + "/cmd.dat", {0x4B, 0x7E});
    const std::vector<std::string> args = {"-p", "ttyUSB4",         "-s", out,
                                           "-f", dir_ + "/cmd.dat", "-m", "20"};
    std::unique_ptr<Tool> started;
    if (c.parent_ignores) {
      struct sigaction ignore;
      struct sigaction old;
      std::memset(&ignore, 0, sizeof(ignore));
      ignore.sa_handler = SIG_IGN;
      sigaction(SIGXFSZ, &ignore, &old);  // inherited by the tool across its exec
      started = std::make_unique<Tool>(dir_, props_, args);
      sigaction(SIGXFSZ, &old, nullptr);
      ASSERT_TRUE(started->started());
      ASSERT_EQ(prlimit(started->pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
    } else {
      started = std::make_unique<Tool>(dir_, props_, args, &limit);
      ASSERT_TRUE(started->started());
    }
    Tool& tool = *started;
    EXPECT_EQ(modem.ReadFrame(), (Bytes{0x4B, 0x7E}));
    modem.Send({0x01});
    const size_t at = tool.WaitOutput("log file(");
    ASSERT_NE(at, std::string::npos) << tool.output();
    const std::string data = tool.output().substr(at + 9, tool.output().find(')', at) - at - 9);
    Bytes stream(70000);  // a little more than the limit
    for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i * 13 + i / 251);
    modem.SendWithin(stream, 2000);
    EXPECT_EQ(tool.WaitExit(), 1) << tool.output();
    EXPECT_NE(tool.output().find("Z_LOG: write log file failed."), std::string::npos)
        << tool.output();
    const std::string kept = ReadFile(data);
    EXPECT_EQ(kept.size(), 65536u);
    EXPECT_EQ(kept, std::string(stream.begin(), stream.begin() + static_cast<long>(kept.size())));
    const std::string run = RunDir(out);
    const auto logs = List(run, ".log");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(ReadFile(run + logs[0]).find("write log file failed"), std::string::npos);
  }
}

// An output folder that cannot be created (a plain file stands in its path):
// nothing can be captured, and the program ends by itself with a failure.
TEST_F(ZlogRun, AnOutputFolderThatCannotBeCreatedIsAFailure) {
  Modem modem(dir_ + "/ttyUSB5");
  WriteFile(dir_ + "/cmd.dat", {0x4B, 0x7E});
  WriteFile(dir_ + "/plain", {1});
  Tool tool(dir_, props_, {"-p", "ttyUSB5", "-s", dir_ + "/plain/out", "-f", dir_ + "/cmd.dat"});
  ASSERT_TRUE(tool.started());
  EXPECT_EQ(modem.ReadFrame(), (Bytes{0x4B, 0x7E}));
  modem.Send({0x01});
  EXPECT_EQ(tool.WaitExit(), 1) << tool.output();
  EXPECT_NE(tool.output().find("Z_LOG: create log file failed."), std::string::npos) << tool.output();
}

// A save path that the command line accepts (shorter than 1024 characters)
// but whose run directory and text-log names do not fit in their 1024-byte
// buffers: the start fails before anything is created, instead of writing
// under a cut name (a data file that takes the text log's cut name was then
// renamed with a counter that the cut removed again, without end). Save
// paths of 1000 characters and more fail; one that leaves room for the names
// still captures.
TEST_F(ZlogRun, ASavePathWithoutRoomForTheRunDirectoryFailsTheStart) {
  struct Case {
    size_t length;  // of the save path
    bool starts;
  };
  const Case cases[] = {{1000, false}, {1013, false}, {1023, false}, {960, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Modem modem(dir_ + "/ttyUSB7");
    WriteFile(dir_ + "/cmd.dat", {0x4B, 0x7E});
    // Levels of at most 200 characters under the test's folder.
    std::string save = dir_ + "/s";
    while (save.size() < c.length) save += (save.size() % 201 == 0 ? "/" : "d");
    save.back() = 'e';
    ASSERT_EQ(save.size(), c.length);
    Tool tool(dir_, props_, {"-p", "ttyUSB7", "-s", save, "-f", dir_ + "/cmd.dat"});
    ASSERT_TRUE(tool.started());
    if (c.starts) {
      EXPECT_EQ(modem.ReadFrame(), (Bytes{0x4B, 0x7E}));
      modem.Send({0x01});
      ASSERT_NE(tool.WaitOutput("log file("), std::string::npos) << tool.output();
      ASSERT_EQ(kill(tool.pid(), SIGINT), 0);
      ExpectStopFrames(modem);
      EXPECT_EQ(tool.WaitExit(), 0) << tool.output();
    } else {
      EXPECT_EQ(tool.WaitExit(), 1) << tool.output().substr(0, 400);
      EXPECT_NE(tool.output().find("[ERROR]The path length is out of range"), std::string::npos);
      EXPECT_NE(tool.output().find("start to catch log error."), std::string::npos);
      EXPECT_TRUE(List(dir_ + "/s", "").empty()) << "nothing is created";
    }
    RemoveTree(dir_ + "/s");
  }
}

// The modem hangs up and is back at once under the same node name (a reset
// that re-enumerates it): the old line answers every wait at once with no
// data while the node exists all along. The capture saves what it read, ends
// as for a vanished port, and the supervision resumes on the new line into
// the same data file, instead of spinning on the dead one.
TEST_F(ZlogRun, AModemThatHangsUpAndReturnsUnderItsNameIsCapturedAgain) {
  Modem first(dir_ + "/ttyUSB6");
  WriteFile(dir_ + "/cmd.dat", {0x4B, 0x7E});
  Tool tool(dir_, props_, {"-p", "ttyUSB6", "-s", dir_ + "/out", "-f", dir_ + "/cmd.dat"});
  ASSERT_TRUE(tool.started());
  EXPECT_EQ(first.ReadFrame(), (Bytes{0x4B, 0x7E}));
  first.Send({0x01});
  const size_t at = tool.WaitOutput("log file(");
  ASSERT_NE(at, std::string::npos) << tool.output();
  const std::string data = tool.output().substr(at + 9, tool.output().find(')', at) - at - 9);
  const std::string run = RunDir(dir_ + "/out");
  first.Send({'a', 'b', 'c', 'd', 'e', 'f'});
  ASSERT_TRUE(WaitForFiles(run, [&] { return ReadFile(data) == "abcdef"; }));
  first.Unplug();
  Modem second(dir_ + "/ttyUSB6");  // the node name is taken again before the hang-up
  first.HangUp();
  const size_t lost = tool.WaitOutput("port[" + dir_ + "/ttyUSB6] disconnected");
  ASSERT_NE(lost, std::string::npos) << tool.output();
  EXPECT_EQ(second.ReadFrame(), (Bytes{0x4B, 0x7E}));
  second.Send({0x01});
  ASSERT_NE(tool.WaitOutput("log file(" + data + ")", lost), std::string::npos) << tool.output();
  second.Send({'g', 'h'});
  ASSERT_TRUE(WaitForFiles(run, [&] { return ReadFile(data) == "abcdefgh"; })) << ReadFile(data);
  ASSERT_EQ(kill(tool.pid(), SIGINT), 0);
  ExpectStopFrames(second);
  EXPECT_EQ(tool.WaitExit(), 0) << tool.output();
}

// The console is read by a program that quits early (`ZLog ... | head -c
// 100`): the tool's next console line met a pipe without a reader and
// SIGPIPE killed it (status 141, no message, no data file, none of the
// 23,552 bytes the modem had sent kept). The console is not the capture: the
// tool goes on capturing, keeps every byte and still stops on "stoplog",
// with its messages in the text log.
TEST_F(ZlogRun, AConsoleReaderThatQuitsDoesNotEndTheCapture) {
  Modem modem(dir_ + "/ttyUSB8");
  WriteFile(dir_ + "/cmd.dat", {0x4B, 0x7E});
  Tool tool(dir_, props_,
            {"-p", "ttyUSB8", "-s", dir_ + "/out", "-f", dir_ + "/cmd.dat", "-m", "1"});
  ASSERT_TRUE(tool.started());
  ASSERT_NE(tool.WaitOutput("ZLog Version"), std::string::npos) << tool.output();
  tool.CloseOutput();
  // How the tool ended, when it did.
  const auto ended = [&tool] {
    int status = 0;
    if (!tool.WaitStatus(&status, 500)) return std::string("still running");
    return WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                               : "exit status " + std::to_string(WEXITSTATUS(status));
  };
  const Bytes frame = modem.ReadFrame();
  ASSERT_FALSE(frame.empty()) << "the command file was not sent; the tool: " << ended();
  EXPECT_EQ(frame, (Bytes{0x4B, 0x7E}));
  modem.Send({0x01});
  std::string run;
  ASSERT_TRUE(WaitForFiles(dir_, [&] { return !(run = RunDir(dir_ + "/out")).empty(); }))
      << "no run directory";
  ASSERT_TRUE(WaitForFiles(run, [&] { return !List(run, ".nuxa").empty(); }))
      << "no data file; the tool: " << ended();
  const std::string data = run + List(run, ".nuxa")[0];
  Bytes stream(23552);
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i * 31 + i / 509);
  modem.Send(stream);
  ASSERT_TRUE(WaitForFiles(run, [&] {
    return FileSize(data) == static_cast<long long>(stream.size());
  })) << FileSize(data);
  tool.Type("stoplog\n");
  ExpectStopFrames(modem);
  int status = 0;
  ASSERT_TRUE(tool.WaitStatus(&status));
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(ReadFile(data), std::string(stream.begin(), stream.end()));
  const auto logs = List(run, ".log");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(ReadFile(run + logs[0]).find("stop catching log, directory<" + run + ">."),
            std::string::npos);
}

TEST_F(ZlogRun, CommandFileFramesAreCutAtEach7EAndOverlongFramesAreSkipped) {
  struct Case {
    const char* name;
    Bytes file;
    std::vector<Bytes> frames;  // what the modem receives, in order
  };
  Bytes overlong(6000, 0x11);
  overlong.push_back(0x7E);
  overlong.insert(overlong.end(), {0x22, 0x7E});
  Bytes exact(5119, 0x33);
  exact.push_back(0x7E);
  const Case cases[] = {
      {"no 0x7E: nothing sent", {0x01, 0x02, 0x03}, {}},
      {"a frame beyond 5120 bytes is skipped", overlong, {{0x22, 0x7E}}},
      {"a frame of exactly 5120 bytes is sent", exact, {exact}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Modem modem(dir_ + "/ttyUSB2");
    WriteFile(dir_ + "/cmd.dat", c.file);
    Tool tool(dir_, props_, {"-p", "ttyUSB2", "-s", dir_ + "/out", "-f", dir_ + "/cmd.dat"});
    ASSERT_TRUE(tool.started());
    for (const Bytes& f : c.frames) {
      EXPECT_EQ(modem.ReadFrame(), f);
      modem.Send({0x01});
    }
    // The capture starts either way, and nothing else was sent.
    ASSERT_NE(tool.WaitOutput("log file("), std::string::npos) << tool.output();
    EXPECT_TRUE(modem.ReadFrame(100).empty());
    tool.Type("stoplog\n");
    ExpectStopFrames(modem);
    EXPECT_EQ(tool.WaitExit(), 0);
    RemoveTree(dir_ + "/out");
  }
}

// ---- Port layer and logs, in-process ----------------------------------------

TEST(ZlogPort, HexStringsSkipNonPairsAndDropAnOddDigit) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios t;
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  g_fd_port.store(slave);
  const std::pair<const char*, Bytes> cases[] = {
      {"7 e 7e", {0x7E}},
      {"12 3", {0x12}},
      {"aB Cd ef", {0xAB, 0xCD, 0xEF}},
      {"60 00 12 6a  7e", {0x60, 0x00, 0x12, 0x6A, 0x7E}},
  };
  for (const auto& [text, bytes] : cases) {
    EXPECT_EQ(serial_write_hexstring(text), static_cast<int>(bytes.size())) << text;
    Bytes got(bytes.size());
    size_t n = 0;
    while (n < got.size()) {
      struct pollfd p = {master, POLLIN, 0};
      ASSERT_GT(::poll(&p, 1, 5000), 0);
      const ssize_t r = ::read(master, got.data() + n, got.size() - n);
      ASSERT_GT(r, 0);
      n += static_cast<size_t>(r);
    }
    EXPECT_EQ(got, bytes) << text;
  }
  EXPECT_EQ(serial_write_hexstring("zz 1"), 0);
  EXPECT_EQ(serial_write_hexstring(""), 0);
  EXPECT_EQ(serial_write(reinterpret_cast<const unsigned char*>("a"), 0), 0);
  g_fd_port.store(-1);
  EXPECT_EQ(serial_write_hexstring("12"), 0);
  close(master);
  close(slave);
}

TEST(ZlogLogs, ConsoleAndTextLinesAreBounded) {
  const std::string long_text(400, 'q');
  testing::internal::CaptureStdout();
  log_message("%s", long_text.c_str());
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown, "Z_LOG: " + std::string(255, 'q') + "\r\n");

  const std::string dir = TempDir();
  const std::string path = dir + "/t.log";
  ASSERT_TRUE(create_log(path.c_str()));
  EXPECT_EQ(log_file("%s", long_text.c_str()), 299);
  EXPECT_EQ(log_file("short %d", 5), 21 + 7 + 2);
  close_log();
  EXPECT_EQ(log_file("closed"), 0);
  const std::string text = ReadFile(path);
  ASSERT_GE(text.size(), 299u);
  EXPECT_EQ(text.substr(297, 2), "\r\n");
  EXPECT_EQ(text.substr(299 + 21), "short 5\r\n");
  RemoveTree(dir);
}

TEST(ZlogLogs, RunDirectoryHasOneSeparatorAfterTheSavePath) {
  const std::string dir = TempDir();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(halvern_create_logfile("cmd.dat", (dir + "/save/").c_str()));
  testing::internal::GetCapturedStdout();
  close_log();
  const std::string run = g_log_dir;
  EXPECT_EQ(run.rfind(dir + "/save/lumdilog_", 0), 0u) << run;
  EXPECT_EQ(run.back(), '/');
  EXPECT_TRUE(Exists(run));
  EXPECT_TRUE(Exists(g_diag_log_path));
  const std::string name = std::string(g_diag_log_path).substr(run.size());
  EXPECT_EQ(name.rfind("DIAG", 0), 0u);
  EXPECT_EQ(name.substr(4, 14), run.substr(run.size() - 15, 14));
  RemoveTree(dir);
}

}  // namespace
