/*
 * Writes each file under a temporary name in its final folder and renames it into place on commit.
 * The constructor opens the temporary file and then registers it, write() fills it, and commit()
 * or discard() settles its fate and frees its registry slot. A failure while writing or committing
 * discards the file before RunStopped is thrown, and the destructor discards whatever was not
 * committed. The registry is shared by the whole process, so that a signal handler can unlink
 * pending files without locks or allocation.
 */
#include "common/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/shearsim.h"

namespace shearsim {

namespace {

std::string reason(int error) { return error != 0 ? std::string(std::strerror(error)) : "unknown error"; }

// The registry of temporary files not yet committed or discarded, read by
// remove_temporary_outputs from a signal handler. Each slot is a sequence
// lock: its count is odd while its path changes, so the handler copies a
// path and uses it only when the count was even and the same before and
// after. A file beyond the slots, or with a longer path, is not registered:
// it is still removed on every failure the program itself meets.
constexpr int registry_slots = 256;
// Counts the terminating zero, so the longest path registered has 4095 bytes.
constexpr std::size_t registry_path_size = 4096;

// `taken` settles which file owns the slot, `sequence` whether its path can be read. An empty path
// means there is nothing to remove.
struct RegistrySlot {
    std::atomic<bool> taken{false};
    std::atomic<unsigned> sequence{0};
    char path[registry_path_size] = {};
};

RegistrySlot registry[registry_slots];

// Returns the slot's index, or -1 when the file stays unregistered; unregister_temporary accepts
// both.
int register_temporary(const std::string& path) {
    if (path.size() >= registry_path_size) return -1;
    for (int k = 0; k < registry_slots; ++k) {
        bool free = false;
        // The exchange claims the slot in one step, so two threads creating files at once cannot
        // both get it.
        if (!registry[k].taken.compare_exchange_strong(free, true)) continue;
        RegistrySlot& slot = registry[k];
        slot.sequence.fetch_add(1, std::memory_order_acq_rel);
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.sequence.fetch_add(1, std::memory_order_release);
        return k;
    }
    return -1;
}

// The path is emptied before `taken` is cleared: in the other order a new owner could fill the
// slot and then have its path erased.
void unregister_temporary(int k) {
    if (k < 0) return;
    RegistrySlot& slot = registry[k];
    slot.sequence.fetch_add(1, std::memory_order_acq_rel);
    slot.path[0] = '\0';
    slot.sequence.fetch_add(1, std::memory_order_release);
    slot.taken.store(false, std::memory_order_release);
}

// Eight letters and digits, from the kernel's random source when it answers
// at once, else from the clock and a counter: the exclusive creation, not
// the randomness, keeps two files apart.
std::string random_suffix() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned long long> counter{0};
    unsigned char bytes[8];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        unsigned long long mix = static_cast<unsigned long long>(
                                     std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                 (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^
                                 (static_cast<unsigned long long>(getpid()) << 32);
        for (unsigned char& b : bytes) {
            // One step of a linear congruential generator, taken modulo 2^64; the top byte is used
            // because the low bits of such a generator repeat with short periods.
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
            b = static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string suffix;
    // The size less one leaves out the string's terminating zero, giving 62 characters: byte 255
    // gives 255 % 62 = 7, the letter H.
    for (unsigned char b : bytes) suffix += alphabet[b % (sizeof alphabet - 1)];
    return suffix;
}

constexpr std::string_view temporary_end = ".partial";
// Must equal the number of bytes random_suffix draws, or is_temporary_name would no longer
// recognise the names made here.
constexpr std::size_t suffix_length = 8;

}  // namespace

OutputFile::OutputFile(std::string path, unsigned mode) : path_(std::move(path)) {
    // 1. The folder and the name of the final file.
    const std::size_t slash = path_.rfind('/');
    // The slash stays with the folder: "out/run.txt" splits into "out/" and "run.txt". Sharing the
    // folder also keeps the later rename within one directory.
    const std::string folder = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);

    // 2. A fresh name, tried until one is free. O_EXCL fails on any
    //    existing name, a link included; O_NOFOLLOW says so twice.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = folder + "." + name + "." + random_suffix() + std::string(temporary_end);
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     static_cast<mode_t>(mode));
        // Only a name already in use is worth another try; any other error would come back with
        // every suffix.
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int error = errno;
        done_ = true;
        throw RunStopped{status_input_error, path_ + ": cannot create (" + reason(error) + ")", StopCause::output};
    }
    // Registered only once the file exists and is ours, so the handler cannot unlink a file that
    // another writer holds under a name that was refused.
    slot_ = register_temporary(temporary_);
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::write(std::string_view text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + written, text.size() - written);
        // A signal caught without SA_RESTART can interrupt the call before any byte is written;
        // the same bytes are then tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno and would loop forever, so it is reported as a full
            // disk. The error is saved before discard(), whose calls may change errno.
            const int error = n < 0 ? errno : ENOSPC;
            discard();
            throw RunStopped{status_input_error, path_ + ": write failed (" + reason(error) + ")", StopCause::output};
        }
        written += static_cast<std::size_t>(n);
    }
}

int OutputFile::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void OutputFile::commit() {
    if (fd_ >= 0) {
        const int closed = ::close(fd_);
        const int error = errno;
        fd_ = -1;
        // Linux has already freed the descriptor when close reports EINTR, so this is not taken as
        // a failure and the close is not repeated.
        if (closed != 0 && error != EINTR) {
            discard();
            throw RunStopped{status_input_error, path_ + ": write failed (" + reason(error) + ")", StopCause::output};
        }
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        discard();
        throw RunStopped{status_input_error, path_ + ": cannot write (" + reason(error) + ")", StopCause::output};
    }
    // Follows the rename, so the file stays registered while its temporary name exists; a handler
    // running in between finds no such name to unlink.
    unregister_temporary(slot_);
    slot_ = -1;
    done_ = true;
}

void OutputFile::discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // After a commit the temporary name no longer belongs to this object, so it must not be
    // unlinked.
    if (done_) return;
    ::unlink(temporary_.c_str());
    unregister_temporary(slot_);
    slot_ = -1;
    done_ = true;
}

void write_output_file(const std::string& path, std::string_view text, unsigned mode) {
    OutputFile file(path, mode);
    file.write(text);
    file.commit();
}

// Empty pieces are skipped: "a//b/" below "out" creates "out/a", then "out/a/b".
void make_folders_below(const std::string& base, const std::string& relative) {
    std::string folder = base;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        if (end > start) {
            folder += "/" + relative.substr(start, end - start);
            if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
                throw RunStopped{status_input_error, folder + ": cannot create the folder (" + reason(errno) + ")", StopCause::output};
            struct stat status {};
            // lstat does not follow a link, so even a link to a folder is refused. The check also
            // covers names for which mkdir reported EEXIST.
            if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
                throw RunStopped{status_input_error, folder + ": is not a folder (a link or a file)", StopCause::output};
        }
        start = end + 1;
    }
}

bool is_temporary_name(std::string_view name, std::string_view final_name) {
    // For "run.txt" this is 1 + 7 + 1 + 8 + 8 = 25. Checking the length first keeps every index
    // below within the name.
    const std::size_t length = 1 + final_name.size() + 1 + suffix_length + temporary_end.size();
    if (name.size() != length || name[0] != '.') return false;
    if (name.substr(1, final_name.size()) != final_name || name[1 + final_name.size()] != '.') return false;
    for (char c : name.substr(2 + final_name.size(), suffix_length))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return name.substr(length - temporary_end.size()) == temporary_end;
}

void remove_temporary_outputs() noexcept {
    char path[registry_path_size];
    for (RegistrySlot& slot : registry) {
        const unsigned before = slot.sequence.load(std::memory_order_acquire);
        // Skipped rather than waited for: the handler may have interrupted the very thread that is
        // changing the slot, which could then never finish.
        if (before % 2 != 0) continue;
        std::memcpy(path, slot.path, sizeof path);
        // Keeps the copy ahead of the second read of the count, so that a change made during the
        // copy is noticed.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_relaxed) != before) continue;
        path[sizeof path - 1] = '\0';
        if (path[0] != '\0') ::unlink(path);
    }
}

}  // namespace shearsim
