// Test support for the readers: input files in a private temporary directory,
// and the message of the stop that a read ends in.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "common/shearsim.h"

namespace shearsim {

// Each test gets a fresh directory, removed with its files afterwards.
class ReaderFilesTest : public ::testing::Test {
protected:
    ReaderFilesTest() { std::filesystem::create_directories(dir_); }
    ~ReaderFilesTest() override { std::filesystem::remove_all(dir_); }

    // Writes `contents` byte for byte to `name` in the directory; returns its path.
    std::string write_file(const char* name, std::string_view contents) {
        std::string path = (dir_ / name).string();
        std::ofstream file(path, std::ios::binary);
        file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        return path;
    }

    std::string path_of(const char* name) const { return (dir_ / name).string(); }

private:
    static std::filesystem::path unique_directory() {
        std::random_device random;
        return std::filesystem::temp_directory_path() /
               ("shearsim-readers-" + std::to_string(random()) + "-" + std::to_string(random()));
    }

    const std::filesystem::path dir_ = unique_directory();
};

// The message of the RunStopped that `action` throws; a test failure if it
// throws none or stops with another status.
template <class Action>
std::string stop_message(Action action) {
    try {
        action();
    } catch (const RunStopped& stop) {
        EXPECT_EQ(stop.status, status_input_error);
        EXPECT_EQ(stop.message.find('\n'), std::string::npos);
        return stop.message;
    }
    ADD_FAILURE() << "the read did not stop the run";
    return "";
}

}  // namespace shearsim
