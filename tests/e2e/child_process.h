// A child process whose standard input and output are pipes to the test, for tests that start
// and kill servers and talk to an interactive minisim while it runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace numeko {

class ChildProcess {
  public:
    // Starts argv[0] with the arguments; its standard error goes to its standard output.
    explicit ChildProcess(const std::vector<std::string>& argv);
    // Kills the child if it still runs, and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void write(const std::string& text);
    void closeInput();
    // Reads until the output holds needle; returns everything read up to and including it and
    // keeps the rest. On time-out or end of output returns false with what was read in text.
    bool readUntil(const std::string& needle, std::string& text, int timeoutMs);
    void kill(int signal);
    // Waits for the child to end: its wait status, or -1 on time-out.
    int wait(int timeoutMs);

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::string pending_;  // read but not yet handed out
};

}  // namespace numeko
