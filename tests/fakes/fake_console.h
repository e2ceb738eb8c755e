// A console that records every byte written and answers reads from a script of lines.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "console.h"

class FakeConsole : public Console {
 public:
  void Write(std::string_view bytes) override {
    output += bytes;
    if (events) events->push_back("out " + std::string(bytes));
  }
  std::string ReadLine(bool* at_end) override {
    ++reads;
    if (input.empty()) {
      *at_end = true;
      return "";
    }
    *at_end = false;
    std::string line = input.front();
    input.pop_front();
    return line;
  }
  void SetTitle(const std::string& text) override {
    title = text;
    title_set = true;
  }

  std::string output;
  std::deque<std::string> input;  // lines still to be read; the end of input after them
  int reads = 0;
  std::string title;
  bool title_set = false;
  std::vector<std::string>* events = nullptr;  // optional shared order of events: "out <bytes>"
};
