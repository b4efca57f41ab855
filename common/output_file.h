// Output files written whole or not at all. Each file is made under a fresh
// name of its own in the folder it belongs to, created with O_CREAT | O_EXCL
// | O_NOFOLLOW so that a link planted at any name is never followed, and is
// renamed over its final name only once complete. So a reader never sees
// half a file, two writers never mix their bytes, a link at the final name
// is replaced rather than written through, and a failed or interrupted
// write leaves nothing behind.
//
// The temporary name of "DIR/NAME" is "DIR/.NAME.XXXXXXXX.partial", eight
// random letters and digits; is_temporary_name recognises it.
#pragma once

#include <string>
#include <string_view>

namespace shearsim {

class OutputFile {
public:
    // Creates a fresh empty file beside `path`.
    //   path  the final name; every message names the file by it
    //   mode  permissions before the umask: 0666, or 0777 for a script
    // Throws RunStopped{status_input_error, "<path>: cannot create (<reason>)"}.
    explicit OutputFile(std::string path, unsigned mode = 0666);
    // Removes the temporary file unless commit() has put it in place.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& temporary_path() const { return temporary_; }

    // Appends `text`. On failure the file is discarded and RunStopped{
    // status_input_error, "<path>: write failed (<reason>)"} thrown.
    void write(std::string_view text);

    // Hands the open descriptor over: the caller writes through it and
    // closes it, checking the close, before commit(). Returns -1 when it
    // was already handed over.
    int release();

    // Closes the descriptor if it is still held here and renames the file
    // over its final name. On failure the file is discarded and RunStopped
    // thrown: "<path>: write failed (<reason>)" for the close,
    // "<path>: cannot write (<reason>)" for the rename.
    void commit();

    // Closes the descriptor if it is still held here and removes the
    // temporary file. Safe to call more than once, and after commit().
    void discard() noexcept;

private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    int slot_ = -1;    // in the registry of temporary files, or -1
    bool done_ = false;  // committed or discarded
};

// `text` as the whole file `path`, through an OutputFile. Throws as
// OutputFile does; a file that failed is not left behind.
void write_output_file(const std::string& path, std::string_view text, unsigned mode = 0666);

// Creates the folders of `relative` below the existing folder `base`, one
// by one, where missing. Each one that exists must be a folder, not a link,
// so that nothing planted there leads the writes out of `base`. Throws
// RunStopped{status_input_error, "<folder>: cannot create the folder
// (<reason>)"} or "<folder>: is not a folder (a link or a file)".
void make_folders_below(const std::string& base, const std::string& relative);

// Whether the file name `name` (no folder) is a temporary name that an
// OutputFile for a file named `final_name` makes.
bool is_temporary_name(std::string_view name, std::string_view final_name);

// Removes the temporary file of every OutputFile of this process that is
// neither committed nor discarded. Async-signal-safe: for a signal handler
// that is about to end the process.
void remove_temporary_outputs() noexcept;

}  // namespace shearsim
