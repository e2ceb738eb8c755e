// Win32Console on pipes in place of the standard handles: what it writes arrives byte for byte,
// and it reads one line at a time, leaving the rest of the input to whoever reads next (a started
// child program shares the input).
#include <gtest/gtest.h>
#include <windows.h>

#include <deque>
#include <string>
#include <vector>

#include "fake_console.h"
#include "win32_platform.h"

namespace {

// A pipe put in place of one standard handle for the life of the object.
class StdPipe {
 public:
  explicit StdPipe(DWORD which) : which_(which), saved_(GetStdHandle(which)) {
    EXPECT_TRUE(CreatePipe(&read_, &write_, nullptr, 1 << 16));
    SetStdHandle(which_, which_ == STD_INPUT_HANDLE ? read_ : write_);
  }
  ~StdPipe() {
    SetStdHandle(which_, saved_);
    CloseRead();
    CloseWrite();
  }
  HANDLE read_end() const { return read_; }
  HANDLE write_end() const { return write_; }
  void CloseRead() {
    if (read_) CloseHandle(read_);
    read_ = nullptr;
  }
  void CloseWrite() {
    if (write_) CloseHandle(write_);
    write_ = nullptr;
  }

 private:
  DWORD which_;
  HANDLE saved_;
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

// Drains a pipe on its own thread, so that large writes never wait for room.
class PipeDrain {
 public:
  explicit PipeDrain(HANDLE pipe) : pipe_(pipe) {
    thread_ = CreateThread(nullptr, 0, &PipeDrain::Run, this, 0, nullptr);
  }
  // Waits for the end of the pipe (all writers closed) and gives everything read.
  std::string Finish() {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    return bytes_;
  }
  ~PipeDrain() {
    if (thread_) Finish();
  }

 private:
  static DWORD WINAPI Run(void* self) {
    auto* drain = static_cast<PipeDrain*>(self);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(drain->pipe_, buffer, sizeof buffer, &got, nullptr) && got > 0)
      drain->bytes_.append(buffer, got);
    return 0;
  }

  HANDLE pipe_;
  HANDLE thread_ = nullptr;
  std::string bytes_;
};

TEST(Win32Console, WritesExactlyTheBytesGiven) {
  const std::vector<std::string> writes = {
      "line\r\n",
      "bare line feed\n",
      "",
      std::string("\0\xff\x1a\r", 4),
      std::string(70000, 'x') + "\r\n",  // more than the pipe holds at once
  };
  std::string expected;
  for (const std::string& w : writes) expected += w;

  StdPipe out(STD_OUTPUT_HANDLE);
  PipeDrain drain(out.read_end());
  {
    Win32Console console;
    for (const std::string& w : writes) console.Write(w);
    WriteLine(console, "last");
  }
  out.CloseWrite();
  std::string got = drain.Finish();
  EXPECT_EQ(got.size(), expected.size() + 6);
  EXPECT_TRUE(got == expected + "last\r\n") << "no CR added before LF, nothing dropped";
}

// The same input read by the real console from a pipe, and by the fake from its list of lines.
TEST(Win32Console, ReadsLinesAsTheFakeGivesThem) {
  struct Case {
    std::string name;
    std::string bytes;               // what the real console reads from
    std::vector<std::string> lines;  // the fake's input, and what both give
  } cases[] = {
      {"CR LF and bare LF", "first\r\nsecond\nthird\r\n", {"first", "second", "third"}},
      {"an empty line", "\r\n\nx\n", {"", "", "x"}},
      {"a last line without its end", "only", {"only"}},
      {"a CR inside a line stays", "a\rb\r\n", {"a\rb"}},
      {"no input at all", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StdPipe in(STD_INPUT_HANDLE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(in.write_end(), c.bytes.data(), static_cast<DWORD>(c.bytes.size()),
                          &written, nullptr));
    in.CloseWrite();
    Win32Console real;
    FakeConsole fake;
    fake.input.assign(c.lines.begin(), c.lines.end());
    for (const std::string& line : c.lines) {
      bool real_end = true, fake_end = true;
      EXPECT_EQ(real.ReadLine(&real_end), line);
      EXPECT_EQ(fake.ReadLine(&fake_end), line);
      EXPECT_FALSE(real_end);
      EXPECT_FALSE(fake_end);
    }
    for (int again = 0; again < 2; ++again) {
      bool real_end = false, fake_end = false;
      EXPECT_EQ(real.ReadLine(&real_end), "");
      EXPECT_EQ(fake.ReadLine(&fake_end), "");
      EXPECT_TRUE(real_end) << "every read after the end reports the end";
      EXPECT_TRUE(fake_end);
    }
  }
}

TEST(Win32Console, LeavesTheRestOfTheInputInThePipe) {
  StdPipe in(STD_INPUT_HANDLE);
  const std::string bytes = "answer\r\nfor the child\r\n";
  DWORD written = 0;
  ASSERT_TRUE(
      WriteFile(in.write_end(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  Win32Console console;
  bool at_end = true;
  EXPECT_EQ(console.ReadLine(&at_end), "answer");
  in.CloseWrite();
  std::string rest(64, '\0');
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(in.read_end(), rest.data(), static_cast<DWORD>(rest.size()), &got, nullptr));
  rest.resize(got);
  EXPECT_EQ(rest, "for the child\r\n");
}

}  // namespace
