// Runs a program in a fresh process and captures what it writes; the test
// programs use it to drive the stand-in host and the database tool.
#ifndef VELTRAP_TEST_PROCESS_H
#define VELTRAP_TEST_PROCESS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace test {

struct ProcessResult {
    int exitCode = -1;   // -1 also when the program could not be started
    std::string output;  // what the program wrote to stdout (and stderr, when merged)
    std::string errors;  // what it wrote to stderr, when kept apart
};

enum class ErrorStream { merged, apart };

// Runs exe with args (each passed as one argument) in folder and waits for it.
// On Windows the command line goes over in UTF-16: arguments in UTF-8 reach
// the program whole, whatever its code page (others are read as ANSI).
// The output files live in exe_folder(), so one program runs one at a time.
// whileRunning, when given, is called with the process id once it has started.
ProcessResult run_program(const std::string& exe, const std::vector<std::string>& args, const std::string& folder,
                          ErrorStream errors = ErrorStream::apart,
                          const std::function<void(unsigned long processId)>& whileRunning = nullptr);

// run_program with standard input read from the file at inputPath.
ProcessResult run_program_with_input(const std::string& exe, const std::vector<std::string>& args,
                                     const std::string& folder, const std::string& inputPath);

// run_program with standard output going to the file at outputPath, which
// may be a device (/dev/full; under Wine Z:\dev\full); output stays empty.
ProcessResult run_program_writing_to(const std::string& exe, const std::vector<std::string>& args,
                                     const std::string& folder, const std::string& outputPath);

// A pipe whose read end is the standard input of a program run by
// run_program_with_pipe; the test writes into the other end.
class InputPipe {
public:
    InputPipe();
    ~InputPipe();
    InputPipe(const InputPipe&) = delete;
    InputPipe& operator=(const InputPipe&) = delete;

    bool ready() const { return write_ != -1; }
    bool write(const std::string& bytes);
    // Closes the writing end: the reader sees the end of its input.
    void end();
    // Whether everything written so far has been read.
    bool drained() const;
    std::intptr_t read_end() const { return read_; }

private:
    std::intptr_t read_ = -1, write_ = -1;
};

// run_program with standard input read from pipe.
ProcessResult run_program_with_pipe(const std::string& exe, const std::vector<std::string>& args,
                                    const std::string& folder, const InputPipe& pipe,
                                    const std::function<void(unsigned long processId)>& whileRunning);

// Sets (or with an empty value, removes) a variable in this process's
// environment, which the programs it starts inherit.
void set_environment(const std::string& name, const std::string& value);

// What a program printed, its CR LF line ends (a Windows text-mode stream's) read as LF.
std::string without_cr(const std::string& printed);

#if defined(_WIN32)
// A console of this process's own, which the programs it starts share. It
// stays when the object goes (under Wine, later programs fail to start once
// it is freed); the standard handles go back to what they were.
class OwnConsole {
public:
    OwnConsole();
    ~OwnConsole();
    OwnConsole(const OwnConsole&) = delete;
    OwnConsole& operator=(const OwnConsole&) = delete;
    bool ready() const { return ready_; }

private:
    void* handles_[3];
    bool ready_ = false;
};

// Ctrl-C and Ctrl-Break go to every process of a console: while one of
// these lives, this process lets them pass, and send_ctrl_c sends one.
class LetInterruptsPass {
public:
    LetInterruptsPass();
    ~LetInterruptsPass();
    LetInterruptsPass(const LetInterruptsPass&) = delete;
    LetInterruptsPass& operator=(const LetInterruptsPass&) = delete;
    bool send_ctrl_c();
};

// A program started and left running beside the test, its stdout and stderr
// going to outputPath: for tests that run programs at the same time as each
// other or kill them. One that still runs when the object goes is killed.
class RunningProgram {
public:
    RunningProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& folder,
                   const std::string& outputPath);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const { return process_ != nullptr; }
    // True when the program has ended, waiting at most ms for it.
    bool wait(unsigned ms);
    // Ends it at once (TerminateProcess), wherever it is.
    void kill();
    // Its process id; 0 when it did not start.
    unsigned long id() const;
    // Its exit status once it has ended; -1 before.
    int exit_code() const;
    // What it has written so far.
    std::string output() const;

private:
    void* process_ = nullptr;
    std::string outputPath_;
};
#endif

}  // namespace test

#endif
