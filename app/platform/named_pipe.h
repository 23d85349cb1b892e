#pragma once

#include <QString>
#include <mutex>

// A pipe with a name that a child opens as an output file and this process reads: a FIFO in a
// private temporary folder (POSIX), a named pipe (Windows). Writers come one after another (a
// transcode, then its retry), each read from its first byte to its end.
namespace platform {

class NamedPipe {
public:
    NamedPipe();
    // Removes the pipe (and its folder); call close_for_writers and let accept return first.
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    // Empty when the pipe exists; otherwise why it could not be made.
    QString error() const { return error_; }
    // What the child is given as its output file.
    QString name() const { return name_; }

    // Waits for the next writer; false once close_for_writers was called (or on an error). A
    // writer that got in and wrote before the close was seen is still given to be read.
    bool accept();
    // The current writer's bytes: the count read, 0 at its end, -1 on an error.
    qint64 read(char* data, qint64 size);
    // Done with the current writer: the next accept waits for another.
    void release_writer();
    // From another thread, once no child will open the pipe any more: the accept waiting now, or
    // the next one, returns false.
    void close_for_writers();

private:
    // Opens the pipe for writing and closes it at once, which wakes an accept that waits.
    void wake_acceptor() const;

    QString error_;
    QString name_;
    QString folder_;      // POSIX: the private folder holding the FIFO
    qintptr handle_ = -1; // the read end (POSIX: of the current writer; Windows: the pipe)
    bool connected_ = false;
    std::mutex lock_;
    bool closed_ = false;
    bool accepting_ = false;
};

} // namespace platform
