/*
 * Tests ensure_installed, which brings a catalogue model into the models folder of the data folder
 * and returns that folder or an error text. The downloads go to a local TestServer that answers
 * for every catalogue host and for a test-only archive host. The Download fixture gives each test
 * a temporary data folder, its own server and no proxy variables, and collects every progress text
 * the install reports. Helpers build archives with make_tar_gz and serve files under the server's
 * root at their address's path. Tests then compare the returned folder or error, the progress
 * texts, the server's request log and what remains in the models folder.
 */
#include "models/download.hpp"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/mount.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <thread>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "archive_builder.hpp"
#include "base/os_error.hpp"
#ifdef SORVANTEL_DOWNLOAD_TEST_LOADS_MODELS
#include "engine/speech_engine.hpp"
#endif
#include "support/closed_port.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "test_server.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using testing::closed_port;
using testing::make_tar_gz;
using testing::modification_time;
using testing::read_text;
using testing::build_dir;
using testing::ScopedEnv;
using testing::TarEntry;
using testing::TempDataDir;
using testing::TestServer;
using testing::write_text;

// A host only the tests use; catalogue_hosts adds it so the server answers for it as well.
constexpr std::string_view ARCHIVE_HOST = "archive.test";
// A body that ends with its connection before its gzip data does: Schannel
// takes the end of such a body for a broken connection.
#ifdef _WIN32
const std::string CUT_OFF_UNFRAMED_TEXT = "connection broken: *";
#else
// Here the gzip reader meets the end of its input before the gzip data ends, and reports that.
const std::string CUT_OFF_UNFRAMED_TEXT = "truncated gzip input";
#endif
// The system's own error for a file in the way of a folder.
#ifdef _WIN32
const std::string NOT_A_FOLDER_TEXT = os_error_text(ERROR_ALREADY_EXISTS);
#else
// System errors come as the system's text followed by "(os error N)", N being the error number.
const std::string NOT_A_FOLDER_TEXT = "Not a directory (os error 20)";
#endif
// Catalogue indices 0 and 2, the order catalogue_test pins.
const ModelInfo& PARAKEET_V3 = MODELS[0];
const ModelInfo& MOONSHINE = MODELS[2];
// Both spellings of each variable are listed; the proxy cases show that either spelling takes
// effect. The fixture clears all of them.
const char* const PROXY_VARIABLES[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

std::string host_of(std::string_view url) {
    url.remove_prefix(std::string_view("https://").size());
    return std::string(url.substr(0, url.find('/')));
}

// The path from that slash on, "/a.tar.gz" in the same example. Callers drop the slash to get a
// name under the server root, so the address must have a path.
std::string path_of(std::string_view url) {
    url.remove_prefix(std::string_view("https://").size());
    return std::string(url.substr(url.find('/')));
}

// Moonshine's entry is a file list in every build; std::get would throw otherwise.
std::span<const ModelSource::File> moonshine_files() {
    return std::get<ModelSource::Files>(MOONSHINE.source.kind).files;
}

// The hosts of every download address of the catalogue.
std::vector<std::string> catalogue_hosts() {
    // Sorted and deduplicated, since several files share one host.
    std::vector<std::string> hosts = {std::string(ARCHIVE_HOST)};
    for (const auto& model : MODELS) {
        if (const auto* archive = std::get_if<ModelSource::Archive>(&model.source.kind)) hosts.push_back(host_of(archive->url));
        else
            for (const auto& file : std::get<ModelSource::Files>(model.source.kind).files) hosts.push_back(host_of(file.url));
    }
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    return hosts;
}

// How every ONNX model file starts (its ir_version field).
const std::string ONNX_START = "\x08\x08";

// A vocabulary and a tokenizer that the engine reads.
const std::string VOCABULARY = "<blk> 0\n\u2581hello 1\n";
// Differs from VOCABULARY, so an overwritten vocabulary shows in the file's contents.
const std::string NEW_VOCABULARY = "<blk> 0\n\u2581new 1\n";
const std::string TOKENIZER = R"({"model": {"vocab": {"hello": 0}}})";

// Contents for a model file of that name that pass the install checks.
std::string model_file(std::string_view name) {
    // For example, "nemo128.onnx" gives the ONNX start followed by "contents of nemo128.onnx"; a
    // name not ending in .onnx gets no such start.
    if (name == "vocab.txt") return VOCABULARY;
    if (name == "tokenizer.json") return TOKENIZER;
    return (name.ends_with(".onnx") ? ONNX_START : "") + "contents of " + std::string(name);
}

// What a hub or a captive portal sends with status 200 in place of a file.
const std::string WEB_PAGE = "<!DOCTYPE html>\n<html lang=\"en\">\n<head><title>Sign in</title></head>\n</html>\n";
// JSON a hub can send with status 200 in place of a missing file; it is used where a vocabulary or
// tokenizer belongs.
const std::string ERROR_REPLY = R"({"error": "Entry not found"})";

const std::vector<std::string> PARAKEET_FILES = {"encoder-model.int8.onnx", "decoder_joint-model.int8.onnx",
                                                 "nemo128.onnx", "vocab.txt"};
// Set as an entry's model_files, so the install checks ask for the encoder alone.
constexpr std::array<std::string_view, 1> ENCODER_ONLY = {"encoder-model.int8.onnx"};

// The error_code overload gives an empty list for a missing folder instead of throwing. Names are
// sorted so comparisons don't depend on listing order.
std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The entries of a Parakeet model archive as the archive host serves it,
// with `changed` files replaced (none leaves a file out).
std::vector<TarEntry> parakeet_entries(std::string_view folder = "parakeet-tdt-0.6b-v3-int8",
                                       const std::map<std::string, std::optional<std::string>>& changed = {}) {
    // The folder entry comes first with mode 0755, then one entry per file in PARAKEET_FILES
    // order.
    const std::string f(folder);
    std::vector<TarEntry> entries = {{TarEntry::Folder, f, "", 0755}};
    for (const auto& name : PARAKEET_FILES) {
        // The archive carries NEW_VOCABULARY, so an unpacked vocabulary can be told apart from one
        // written earlier.
        std::optional<std::string> content = name == "vocab.txt" ? NEW_VOCABULARY : model_file(name);
        // A changed value replaces the contents; nullopt leaves that file out of the archive.
        if (auto it = changed.find(name); it != changed.end()) content = it->second;
        if (!content) continue;
        TarEntry entry{TarEntry::File, f + "/" + name, *content, 0644};
        // The encoder gets the setuid, world-write and execute bits and a time of its own. Tests
        // can then check which bits the unpacking drops and that the time survives.
        if (name == "encoder-model.int8.onnx") {
            entry.mode = 04777;
            entry.mtime = 1'111'111'111;
        }
        entries.push_back(entry);
    }
    return entries;
}

std::string parakeet_archive(std::string_view folder = "parakeet-tdt-0.6b-v3-int8",
                             const std::map<std::string, std::optional<std::string>>& changed = {}) {
    return make_tar_gz(parakeet_entries(folder, changed));
}

// Every test gets its own data folder, its own server and no proxy settings.
class Download : public ::testing::Test {
protected:
    // The server is made with every catalogue host, and each proxy variable is unset for the
    // fixture's lifetime.
    Download() : server_(catalogue_hosts()) {
        for (const char* name : PROXY_VARIABLES) cleared_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }

    fs::path models() const { return data_.data() / MODELS_DIR; }

    // The first catalogue entry, downloaded from `path` on the test archive host.
    const ModelInfo& parakeet_from(const std::string& path) {
        // Every call overwrites the same members, so the returned reference shows only the latest
        // call's address. A test that needs two entries keeps a copy.
        url_ = fmt::format("https://{}{}", ARCHIVE_HOST, path);
        parakeet_ = PARAKEET_V3;
        parakeet_.source = {ModelSource::Archive{url_}};
        return parakeet_;
    }

    // The path is relative to the server root, without a leading slash.
    void serve(const std::string& path, const std::string& content) { write_text(server_.root() / path, content); }

    // Serves a catalogue model with the given files, from where the entry
    // downloads it: its file addresses, or its archive.
    void serve_model(const ModelInfo& model, const std::map<std::string, std::string>& files) {
        // An archive source gets one tar holding the model's folder and the given files. A
        // file-list source gets each named file at its own address; a file missing from the map is
        // simply not served.
        if (const auto* archive = std::get_if<ModelSource::Archive>(&model.source.kind)) {
            std::vector<TarEntry> entries = {{TarEntry::Folder, std::string(model.dir), "", 0755}};
            for (const auto& [name, content] : files)
                entries.push_back({TarEntry::File, fmt::format("{}/{}", model.dir, name), content});
            // substr(1) drops the address path's leading slash.
            serve(path_of(archive->url).substr(1), make_tar_gz(entries));
            return;
        }
        for (const auto& file : std::get<ModelSource::Files>(model.source.kind).files)
            if (auto it = files.find(std::string(file.name)); it != files.end()) serve(path_of(file.url).substr(1), it->second);
    }

    // Uses the server's hooks, which carry the port, the trusted authority file and the stall
    // limit that tests override one at a time.
    std::expected<fs::path, std::string> install(const ModelInfo& model) {
        return install(model, server_.hooks());
    }
    std::expected<fs::path, std::string> install(const ModelInfo& model, const DownloadHooks& hooks) {
        // Each progress text is appended to texts_ in the order it is reported.
        return ensure_installed(model, [this](std::string text) { texts_.push_back(std::move(text)); }, hooks);
    }

    TempDataDir data_;
    std::vector<std::unique_ptr<ScopedEnv>> cleared_;
    TestServer server_;
    std::vector<std::string> texts_;

private:
    std::string url_;
    ModelInfo parakeet_;
};

// An existing folder holding the check file is returned as it is, whatever that file contains,
// before any announcement or request.
TEST_F(Download, InstalledModelComesBackWithoutAnyConnection) {
    write_text(models() / "moonshine-base" / "encoder_model.onnx", "x");
    auto result = install(MOONSHINE);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, models() / "moonshine-base");
    EXPECT_TRUE(texts_.empty());
    EXPECT_TRUE(server_.requests().empty());
}

// An archive brings a single announcement with the label and the catalogue's size; no per-file
// texts follow it.
TEST_F(Download, ArchiveIsUnpackedIntoTheModelsFolder) {
    serve("parakeet-v3-int8.tar.gz", parakeet_archive());
    auto result = install(parakeet_from("/parakeet-v3-int8.tar.gz"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, models() / "parakeet-tdt-0.6b-v3-int8");
    EXPECT_EQ(texts_, std::vector<std::string>{"Downloading Corvel (478 MB) ..."});
    EXPECT_EQ(entries_of(models()), std::vector<std::string>{"parakeet-tdt-0.6b-v3-int8"});
    EXPECT_EQ(read_text(*result / "encoder-model.int8.onnx"), model_file("encoder-model.int8.onnx"));
    EXPECT_EQ(read_text(*result / "vocab.txt"), NEW_VOCABULARY);
    EXPECT_EQ(modification_time(*result / "encoder-model.int8.onnx"), 1'111'111'111);
    EXPECT_EQ(server_.requests(), std::vector<std::string>{"/parakeet-v3-int8.tar.gz"});
    // The first download is what makes the data folder on a new machine.
    EXPECT_TRUE(fs::is_directory(data_.data()));
#ifndef _WIN32  // Windows files have no mode bits
    struct stat info {};
    ASSERT_EQ(::stat((*result / "encoder-model.int8.onnx").c_str(), &info), 0);
    // Of the encoder's 04777, unpacking must drop setuid, owner execute and world write.
    EXPECT_EQ(info.st_mode & (S_ISUID | S_IXUSR | S_IWOTH), 0u);
    ASSERT_EQ(::stat(data_.data().c_str(), &info), 0);
    // The data folder made by the first download is open to its owner only.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
#endif
}

// Files in the archive replace those already there; a file the archive does not carry stays.
TEST_F(Download, ArchiveOverwritesItsFilesAndKeepsOthers) {
    write_text(models() / "parakeet-tdt-0.6b-v3-int8" / "vocab.txt", "old vocabulary");
    write_text(models() / "parakeet-tdt-0.6b-v3-int8" / "notes.txt", "mine");
    serve("parakeet-v3-int8.tar.gz", parakeet_archive());
    auto result = install(parakeet_from("/parakeet-v3-int8.tar.gz"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(read_text(*result / "vocab.txt"), NEW_VOCABULARY);
    EXPECT_EQ(read_text(*result / "notes.txt"), "mine");
    EXPECT_EQ(entries_of(models()), std::vector<std::string>{"parakeet-tdt-0.6b-v3-int8"});
}

TEST_F(Download, RedirectChainOfTenIsFollowed) {
    serve("parakeet-v3-int8.tar.gz", parakeet_archive());
    auto result = install(parakeet_from("/redirect/10/parakeet-v3-int8.tar.gz"));
    ASSERT_TRUE(result.has_value()) << result.error();
    // Ten redirects plus the final request make eleven requests.
    EXPECT_EQ(server_.requests().size(), 11u);
}

// Folders whose names start with ".download-" are staging folders. Although they hold the check
// file here, they are not found, and the install removes them, including one left by this same
// model, whose stale file must not reach the result.
TEST_F(Download, LeftoverStagingFoldersDoNotCountAndAreRemoved) {
    write_text(models() / ".download-AbC123" / "encoder_model.onnx", "partial");
    write_text(models() / ".download-AbC123" / "moonshine-base" / "encoder_model.onnx", "partial");
    // Left by an earlier download of the same model that ended part-way.
    write_text(models() / ".download-parakeet-tdt-0.6b-v3-int8" / "parakeet-tdt-0.6b-v3-int8" / "stale.bin", "x");
    EXPECT_EQ(find_installed(MOONSHINE), std::nullopt);
    serve("parakeet-v3-int8.tar.gz", parakeet_archive());
    auto result = install(parakeet_from("/parakeet-v3-int8.tar.gz"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(entries_of(models()), std::vector<std::string>{"parakeet-tdt-0.6b-v3-int8"});
    EXPECT_FALSE(fs::exists(*result / "stale.bin"));
}

// The texts are the model's announcement followed by one per file. The requests follow the
// catalogue's file order.
TEST_F(Download, MoonshineFilesAreFetchedOneByOne) {
    const auto files = moonshine_files();
    for (const auto& file : files) serve(path_of(file.url).substr(1), model_file(file.name));
    auto result = install(MOONSHINE);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, models() / "moonshine-base");
    EXPECT_EQ(texts_, (std::vector<std::string>{"Downloading Tellin (70 MB) ...", "Downloading encoder_model.onnx ...",
                                                "Downloading decoder_model_merged.onnx ...",
                                                "Downloading tokenizer.json ..."}));
    for (const auto& file : files)
        EXPECT_EQ(read_text(*result / file.name), model_file(file.name));
    EXPECT_EQ(server_.requests(), (std::vector<std::string>{path_of(files[0].url), path_of(files[1].url),
                                                            path_of(files[2].url)}));
    EXPECT_EQ(entries_of(models()), std::vector<std::string>{"moonshine-base"});
}

// The decoder is not served, so the second request gets 404. The texts stop at that file, and
// neither the encoder already fetched nor a staging folder remains.
TEST_F(Download, MoonshineFailingOnTheSecondFileInstallsNothing) {
    const auto files = moonshine_files();
    serve(path_of(files[0].url).substr(1), "encoder");
    serve(path_of(files[2].url).substr(1), "tokenizer");
    auto result = install(MOONSHINE);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "http status: 404");
    EXPECT_EQ(texts_, (std::vector<std::string>{"Downloading Tellin (70 MB) ...", "Downloading encoder_model.onnx ...",
                                                "Downloading decoder_model_merged.onnx ..."}));
    EXPECT_EQ(find_installed(MOONSHINE), std::nullopt);
    EXPECT_TRUE(entries_of(models()).empty());
}

// The files of a model are counted together, as an archive's bytes are; a
// small file brings no step.
TEST_F(Download, FilesReportProgressAtEachStepOfTheModel) {
    serve("tokenizer.json", TOKENIZER);
    // The server generates files of the size their address names; the size check below bears this
    // out for the encoder.
    const std::array<ModelSource::File, 3> files = {{
        {"https://archive.test/generated-file/60000000", "encoder_model.onnx"},
        {"https://archive.test/generated-file/50000000", "decoder_model_merged.onnx"},
        {"https://archive.test/tokenizer.json", "tokenizer.json"},
    }};
    ModelInfo model = MOONSHINE;
    model.source = {ModelSource::Files{files}};
    auto result = install(model);
    ASSERT_TRUE(result.has_value()) << result.error();
    // Progress counts all files' bytes together. After the 60,000,000-byte encoder the 50 MB step
    // is passed; after the decoder brings the total to 110,000,000, the 100 MB step. The small
    // tokenizer passes no new step.
    EXPECT_EQ(texts_, (std::vector<std::string>{"Downloading Tellin (70 MB) ...", "Downloading encoder_model.onnx ...",
                                                "Downloading Tellin ... 50 MB",
                                                "Downloading decoder_model_merged.onnx ...",
                                                "Downloading Tellin ... 100 MB", "Downloading tokenizer.json ..."}));
    EXPECT_EQ(fs::file_size(*result / "encoder_model.onnx"), 60'000'000u);
}

// The second address is one the server breaks off part-way. The whole install fails, and even the
// complete first file is gone.
TEST_F(Download, FileBodyThatBreaksOffInstallsNothing) {
    serve("encoder_model.onnx", std::string(100'000, 'e'));
    const std::array<ModelSource::File, 2> files = {{
        {"https://archive.test/encoder_model.onnx", "encoder_model.onnx"},
        {"https://archive.test/cut/1000/encoder_model.onnx", "decoder_model_merged.onnx"},
    }};
    ModelInfo model = MOONSHINE;
    model.source = {ModelSource::Files{files}};
    auto result = install(model);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("connection broken: ")) << result.error();
    EXPECT_TRUE(entries_of(models()).empty());
}

// Fails before any announcement, request or folder is made. The error names the build setting and
// the folder a model would go into.
TEST_F(Download, NoArchiveHostFailsAtOnceNamingTheSettingAndTheFolder) {
    // An archive address without a host, as a build without the setting
    // would make it.
    const std::string no_host = "https:///parakeet-v3-int8.tar.gz";
    ModelInfo unconfigured = PARAKEET_V3;
    unconfigured.source = {ModelSource::Archive{no_host}};
    auto result = install(unconfigured);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("MODEL_ARCHIVE_HOST"), std::string::npos) << result.error();
    EXPECT_NE(result.error().find((models() / "parakeet-tdt-0.6b-v3-int8").string()), std::string::npos)
        << result.error();
    EXPECT_TRUE(texts_.empty());
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_FALSE(fs::exists(data_.data()));
}

// A file at the data folder's path means the models folder cannot be made. The system's own text
// comes back, and nothing is announced.
TEST_F(Download, ModelsFolderThatCannotBeMadeIsAnOsError) {
    write_text(data_.data(), "a file where the data folder should be");
    auto result = install(MOONSHINE);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), NOT_A_FOLDER_TEXT);
    EXPECT_TRUE(texts_.empty());
}

TEST_F(Download, UntrustedCertificateIsATlsFailure) {
#ifdef _WIN32
    GTEST_SKIP() << "Wine's Schannel takes any certificate when curl is given no authority of its own";
#endif
    serve("parakeet-v3-int8.tar.gz", parakeet_archive());
    auto hooks = server_.hooks();
    // Without the test authority, the server's certificate cannot be verified.
    hooks.trusted_ca_file.reset();
    auto result = install(parakeet_from("/parakeet-v3-int8.tar.gz"), hooks);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("TLS failure: ")) << result.error();
    EXPECT_TRUE(entries_of(models()).empty());
}

// This host is not among those the server was made with, so the server's certificate does not
// cover it.
TEST_F(Download, CertificateForAnotherHostIsATlsFailure) {
    serve("parakeet-v3-int8.tar.gz", parakeet_archive());
    ModelInfo model = PARAKEET_V3;
    const std::string url = "https://not-in-the-certificate.test/parakeet-v3-int8.tar.gz";
    model.source = {ModelSource::Archive{url}};
    auto result = install(model);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("TLS failure: ")) << result.error();
}

TEST_F(Download, UnreachableServerIsAConnectionFailure) {
    auto hooks = server_.hooks();
    // A port with nothing listening replaces the server's port.
    hooks.loopback_port = closed_port();
    auto result = install(parakeet_from("/parakeet-v3-int8.tar.gz"), hooks);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("connection failed: ")) << result.error();
    EXPECT_TRUE(entries_of(models()).empty());
}

// The server sends nothing at this address; with a one-second stall limit the download gives up
// with exactly this text.
TEST_F(Download, StalledConnectionIsGivenUp) {
    serve("parakeet-v3-int8.tar.gz", parakeet_archive());
    auto hooks = server_.hooks();
    hooks.stall_timeout = std::chrono::seconds(1);
    auto result = install(parakeet_from("/stall/0/parakeet-v3-int8.tar.gz"), hooks);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "the connection stalled: nothing arrived for 1 seconds");
    EXPECT_TRUE(entries_of(models()).empty());
}

// A link where the model's folder would go makes the install refuse with an error naming a
// symbolic link, and nothing is written through the link.
TEST_F(Download, ExistingSymbolicLinkInTheModelsFolderIsNotWrittenThrough) {
#ifdef _WIN32
    GTEST_SKIP() << "libstdc++ makes no symbolic links on Windows";
#endif
    const auto outside = data_.root() / "outside";
    fs::create_directories(outside);
    fs::create_directories(models());
    fs::create_directory_symlink(outside, models() / "parakeet-tdt-0.6b-v3-int8");
    serve("parakeet-v3-int8.tar.gz", parakeet_archive());
    auto result = install(parakeet_from("/parakeet-v3-int8.tar.gz"));
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("symbolic link"), std::string::npos) << result.error();
    EXPECT_TRUE(fs::is_empty(outside));
}

// Peak resident memory of this process so far, in kB.
std::uint64_t peak_resident_kb() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // PeakWorkingSetSize is in bytes, hence the division; a failed query gives 0.
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PeakWorkingSetSize / 1024 : 0;
#else
    std::istringstream status(read_text("/proc/self/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
    return 0;
#endif
}

// The archive is neither stored nor held whole: installing one of 320 MB
// needs no more memory than installing one of 20 MB.
TEST_F(Download, LargeArchiveInstallsInFlatMemory) {
    // The generated archive holds only this member, of the size named in its address.
    const std::string member = "/parakeet-tdt-0.6b-v3-int8/encoder-model.int8.onnx";
    ModelInfo model = parakeet_from("/generated/20000000" + member);
    model.model_files = ENCODER_ONLY;  // the generated archive holds the encoder alone
    // The small install runs first, so one-time allocations are already in the baseline peak.
    const auto small = install(model);
    ASSERT_TRUE(small.has_value()) << small.error();
    const auto small_peak = peak_resident_kb();
    // Removing the model and clearing the texts makes the second run a fresh install whose texts
    // alone are compared.
    fs::remove_all(models());
    texts_.clear();

    constexpr std::uint64_t LARGE = 320'000'000;
    model = parakeet_from(fmt::format("/generated/{}{}", LARGE, member));
    model.model_files = ENCODER_ONLY;
    auto result = install(model);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(fs::file_size(*result / "encoder-model.int8.onnx"), LARGE);
#ifndef __SANITIZE_ADDRESS__  // the address sanitizer keeps freed memory in quarantine
    // Going from 20 MB to 320 MB may raise the peak by at most 16 MiB.
    constexpr std::uint64_t ALLOWED_GROWTH_KB = 16 * 1024;
    EXPECT_LT(peak_resident_kb(), small_peak + ALLOWED_GROWTH_KB) << "peak before: " << small_peak << " kB";
#else
    (void)small_peak;
#endif

    // A step every 50 MB, up to the 300 MB step that 320 MB passes.
    std::vector<std::string> expected = {"Downloading Corvel (478 MB) ..."};
    for (int mb = 50; mb <= 300; mb += 50) expected.push_back(fmt::format("Downloading Corvel ... {} MB", mb));
    EXPECT_EQ(texts_, expected);
}

struct FailureCase {
    std::string name;
    std::string path;                  // on the archive host
    std::optional<std::string> served;  // what parakeet-v3-int8.tar.gz holds
    std::string error;                 // the error text, or its start when it ends in "*"
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class DownloadFailure : public Download, public ::testing::WithParamInterface<FailureCase> {};

// A failed archive download leaves the models folder made but empty.
TEST_P(DownloadFailure, ReportsTheErrorAndInstallsNothing) {
    // The archive is served only when the case gives one; cases with a status path need none.
    const auto& c = GetParam();
    if (c.served) serve("parakeet-v3-int8.tar.gz", *c.served);
    auto result = install(parakeet_from(c.path));
    ASSERT_FALSE(result.has_value());
    // A trailing "*" turns the expected text into a prefix, for errors that end in text varying by
    // system.
    if (c.error.ends_with('*'))
        EXPECT_TRUE(result.error().starts_with(c.error.substr(0, c.error.size() - 1))) << result.error();
    else
        EXPECT_EQ(result.error(), c.error);
    // The models folder is made before the download starts, so it exists but is empty.
    EXPECT_TRUE(fs::is_directory(models()));
    EXPECT_TRUE(entries_of(models()).empty());
    EXPECT_EQ(texts_, std::vector<std::string>{"Downloading Corvel (478 MB) ..."});
}

// 400,000 pseudo-random bytes from a fixed recurrence started at 1, the same on every run. Such
// bytes hardly compress, so the gzip data runs past the 200,000 bytes at which the cut-off cases
// end the body.
std::string large_archive() {
    std::string random(400'000, '\0');
    unsigned state = 1;
    // Each byte takes the state's bits from the sixteenth upward, truncated to a char.
    for (auto& c : random) c = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
    return make_tar_gz({{TarEntry::File, "parakeet-tdt-0.6b-v3-int8/encoder-model.int8.onnx", random}});
}

// Covers HTTP statuses, redirect limits and schemes, bodies that are not gzip or are cut off,
// entries outside the model's folder or of other kinds, and files that fail the install checks.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFailure,
    ::testing::Values(
        FailureCase{"NotFound", "/status/404", std::nullopt, "http status: 404"},
        FailureCase{"ServerError", "/status/500", std::nullopt, "http status: 500"},
        FailureCase{"NoContentIsNoArchive", "/status/204", std::nullopt, "empty download: no gzip data"},
        FailureCase{"RedirectWithoutTarget", "/status/302", std::nullopt, "http status: 302"},
        FailureCase{"ElevenRedirects", "/redirect/11/parakeet-v3-int8.tar.gz", parakeet_archive(), "too many redirects"},
        FailureCase{"RedirectToHttp", "/redirect-http/parakeet-v3-int8.tar.gz", parakeet_archive(),
                    "refused an address that is not HTTPS: *"},
        FailureCase{"NotGzip", "/parakeet-v3-int8.tar.gz", "<html>Service unavailable</html>\n",
                    "invalid gzip data: incorrect header check"},
        FailureCase{"CutOffWithLength", "/cut/200000/parakeet-v3-int8.tar.gz", large_archive(),
                    "connection broken: *"},
        FailureCase{"CutOffWithoutLength", "/cut-unframed/200000/parakeet-v3-int8.tar.gz", large_archive(),
                    CUT_OFF_UNFRAMED_TEXT},
        FailureCase{"WrongFolder", "/parakeet-v3-int8.tar.gz", parakeet_archive("sherpa-model"),
                    "refused archive entry outside its folder: sherpa-model/"},
        FailureCase{"AnotherModelsFolder", "/parakeet-v3-int8.tar.gz",
                    [] {
                        auto entries = parakeet_entries();
                        // A second model's folder in the archive is refused even though the first
                        // folder is complete.
                        entries.push_back({TarEntry::File, "moonshine-base/encoder_model.onnx", model_file("x.onnx")});
                        return make_tar_gz(entries);
                    }(),
                    "refused archive entry outside its folder: moonshine-base/encoder_model.onnx"},
        FailureCase{"EndsAfterTheCheckFile", "/parakeet-v3-int8.tar.gz",
                    parakeet_archive("parakeet-tdt-0.6b-v3-int8", {{"decoder_joint-model.int8.onnx", std::nullopt},
                                                                   {"nemo128.onnx", std::nullopt},
                                                                   {"vocab.txt", std::nullopt}}),
                    "download finished but decoder_joint-model.int8.onnx is missing"},
        FailureCase{"EmptyModelFile", "/parakeet-v3-int8.tar.gz",
                    parakeet_archive("parakeet-tdt-0.6b-v3-int8", {{"nemo128.onnx", ""}}),
                    "download finished but nemo128.onnx is empty"},
        FailureCase{"WebPageInPlaceOfAModelFile", "/parakeet-v3-int8.tar.gz",
                    parakeet_archive("parakeet-tdt-0.6b-v3-int8", {{"encoder-model.int8.onnx", "<!DOCTYPE html>"}}),
                    "download finished but encoder-model.int8.onnx is not an ONNX model"},
        FailureCase{"ZeroFilledModelFile", "/parakeet-v3-int8.tar.gz",
                    parakeet_archive("parakeet-tdt-0.6b-v3-int8", {{"decoder_joint-model.int8.onnx", std::string(4096, '\0')}}),
                    "download finished but decoder_joint-model.int8.onnx is not an ONNX model"},
        FailureCase{"WebPageAsTheVocabulary", "/parakeet-v3-int8.tar.gz",
                    parakeet_archive("parakeet-tdt-0.6b-v3-int8", {{"vocab.txt", WEB_PAGE}}),
                    "download finished but vocab.txt is not a valid vocabulary: Missing <blk> token in vocabulary"},
        // The unpacker lets a later entry of the same name replace the earlier one.
        FailureCase{"SecondVocabularyEntryIsAnErrorReply", "/parakeet-v3-int8.tar.gz",
                    [] {
                        auto entries = parakeet_entries();
                        // Appended after the good vocabulary, so the error reply is what ends up
                        // on disk, and the checks must catch it.
                        entries.push_back({TarEntry::File, "parakeet-tdt-0.6b-v3-int8/vocab.txt", ERROR_REPLY});
                        return make_tar_gz(entries);
                    }(),
                    "download finished but vocab.txt is not a valid vocabulary: Missing <blk> token in vocabulary"},
        FailureCase{"NoCheckFile", "/parakeet-v3-int8.tar.gz",
                    make_tar_gz({{TarEntry::File, "parakeet-tdt-0.6b-v3-int8/vocab.txt", "v"}}),
                    "download finished but encoder-model.int8.onnx is missing"},
        FailureCase{"Traversal", "/parakeet-v3-int8.tar.gz",
                    make_tar_gz({{TarEntry::File, "parakeet-tdt-0.6b-v3-int8/encoder-model.int8.onnx", "x"},
                                 {TarEntry::File, "../../../evil", "x"}}),
                    "refused archive entry outside its folder: ../../../evil"},
        FailureCase{"AbsolutePath", "/parakeet-v3-int8.tar.gz",
                    make_tar_gz({{TarEntry::File, "/tmp/sorvantel-evil", "x"}}),
                    "refused archive entry outside its folder: /tmp/sorvantel-evil"},
        FailureCase{"Symlink", "/parakeet-v3-int8.tar.gz",
                    make_tar_gz({{TarEntry::Symlink, "parakeet-tdt-0.6b-v3-int8", "/tmp"}}),
                    "refused archive entry that is not a file or folder: parakeet-tdt-0.6b-v3-int8"}),
    [](const auto& info) { return info.param.name; });

#ifdef SORVANTEL_DOWNLOAD_TEST_LOADS_MODELS
// The fixture model as the catalogue's Parakeet entries download it.
std::map<std::string, std::string> parakeet_fixture() {
    // Reads the four Parakeet files of the fixture model from the build folder.
    std::map<std::string, std::string> files;
    for (const auto& name : PARAKEET_FILES) files[name] = read_text(build_dir() / "fixtures/parakeet/model" / name);
    return files;
}

// The default build downloads both Parakeet models from the hub, file by
// file, and what it installs loads and recognises speech.
TEST_F(Download, CatalogueParakeetModelsInstallAndTranscribe) {
    // Each Parakeet is served from where its catalogue entry points, installed, opened as an
    // engine and made to transcribe the fixture recording.
    for (const ModelInfo* model : {&MODELS[0], &MODELS[1]}) {
        SCOPED_TRACE(model->id);
        texts_.clear();
        serve_model(*model, parakeet_fixture());
        auto folder = install(*model);
        ASSERT_TRUE(folder.has_value()) << folder.error();
        EXPECT_EQ(*folder, models() / model->dir);
        EXPECT_EQ(texts_.front(), fmt::format("Downloading {} (478 MB) ...", model->label));

        auto engine = open_engine(model->id, *folder);
        ASSERT_TRUE(engine.has_value()) << engine.error();
        auto samples = kestrune::read_wav_16k(build_dir() / "fixtures/parakeet/hello_world.wav");
        ASSERT_TRUE(samples.has_value()) << samples.error().text();
        auto text = speech_to_text(*engine, *samples);
        ASSERT_TRUE(text.has_value()) << text.error();
        EXPECT_EQ(*text, "hello, world.");
    }
    // Only a file-list build fetches file by file: four files for each of two models, eight
    // requests, in catalogue order.
    if (std::holds_alternative<ModelSource::Files>(MODELS[0].source.kind)) {
        const auto requests = server_.requests();
        ASSERT_EQ(requests.size(), 8u);
        EXPECT_EQ(requests[0], "/istupakov/parakeet-tdt-0.6b-v3-onnx/resolve/main/encoder-model.int8.onnx");
        EXPECT_EQ(requests[7], "/istupakov/parakeet-tdt-0.6b-v2-onnx/resolve/main/vocab.txt");
    }
}
#endif

struct IncompleteCase {
    std::string name;
    std::size_t model;    // index in the catalogue
    std::string file;     // served with `content` in place of a working file
    std::string content;
    std::string error;
    friend void PrintTo(const IncompleteCase& c, std::ostream* os) { *os << c.name; }
};

class DownloadIncomplete : public Download, public ::testing::WithParamInterface<IncompleteCase> {};

// A file that the loader could not read keeps the whole model from being installed.
TEST_P(DownloadIncomplete, InstallsNothing) {
    // Every file of the model is served with passing contents, then one is replaced. The install
    // must fail with that file's check and leave nothing behind.
    const auto& c = GetParam();
    const ModelInfo& model = MODELS[c.model];
    std::map<std::string, std::string> files;
    for (const auto name : model.model_files) files[std::string(name)] = model_file(name);
    files[c.file] = c.content;
    serve_model(model, files);
    auto result = install(model);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(find_installed(model), std::nullopt);
    EXPECT_TRUE(entries_of(models()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadIncomplete,
    ::testing::Values(
        IncompleteCase{"EmptyEncoder", 0, "encoder-model.int8.onnx", "",
                       "download finished but encoder-model.int8.onnx is empty"},
        IncompleteCase{"WebPageForTheDecoder", 0, "decoder_joint-model.int8.onnx",
                       "<!DOCTYPE html><html><body>Sign in</body></html>",
                       "download finished but decoder_joint-model.int8.onnx is not an ONNX model"},
        IncompleteCase{"EmptyVocabulary", 1, "vocab.txt", "", "download finished but vocab.txt is empty"},
        IncompleteCase{"EmptyTokenizer", 2, "tokenizer.json", "", "download finished but tokenizer.json is empty"},
        IncompleteCase{"TextInPlaceOfTheMoonshineDecoder", 2, "decoder_model_merged.onnx",
                       "version https://git-lfs.github.com/spec/v1\n",
                       "download finished but decoder_model_merged.onnx is not an ONNX model"},
        IncompleteCase{"WebPageAsTheVocabulary", 0, "vocab.txt", WEB_PAGE,
                       "download finished but vocab.txt is not a valid vocabulary: Missing <blk> token in vocabulary"},
        IncompleteCase{"ErrorReplyAsTheVocabulary", 1, "vocab.txt", ERROR_REPLY,
                       "download finished but vocab.txt is not a valid vocabulary: Missing <blk> token in vocabulary"},
        IncompleteCase{"WebPageAsTheTokenizer", 2, "tokenizer.json", WEB_PAGE,
                       "download finished but tokenizer.json is not a valid tokenizer: config error: syntax error "
                       "while parsing value - invalid literal; last read: '<' at line 1 column 1"},
        IncompleteCase{"ErrorReplyAsTheTokenizer", 2, "tokenizer.json", ERROR_REPLY,
                       "download finished but tokenizer.json is not a valid tokenizer: config error: "
                       "No vocabulary found in tokenizer.json"}),
    [](const auto& info) { return info.param.name; });

#ifndef _WIN32  // the full disk is a small tmpfs, which a Windows program cannot mount
// A small tmpfs of its own, unmounted when the object goes.
class SmallDisk {
public:
    // Mounting needs privileges; on failure the system's reason is kept so the test can skip with
    // it.
    explicit SmallDisk(std::string_view size) {
        mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, fmt::format("size={}", size).c_str()) == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    // MNT_DETACH unmounts even while the mount is busy. Members are destroyed after this body, so
    // the folder is removed only after the unmount.
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    const fs::path& path() const { return dir_.path(); }

private:
    // Declared first, so the folder exists before the constructor mounts over it.
    testing::TempDir dir_;
    bool mounted_ = false;
    std::string error_;
};

#endif

TEST_F(Download, FullDiskWhileUnpackingIsAnOsErrorAndInstallsNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "the full disk is a small tmpfs, which a Windows program cannot mount";
#else
    SmallDisk disk("1m");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.error() << ")";
    // The data folder becomes the tmpfs's "sorvantel" folder, as the check below shows.
    ScopedEnv data_home("XDG_DATA_HOME", disk.path().string());
    // A 4,000,000-byte encoder cannot fit in the 1 MiB tmpfs.
    ModelInfo model = parakeet_from("/generated/4000000/parakeet-tdt-0.6b-v3-int8/encoder-model.int8.onnx");
    model.model_files = ENCODER_ONLY;
    auto result = install(model);
    ASSERT_FALSE(result.has_value());
    // The system's no-space error comes back as text, and the staging folder is gone afterwards.
    EXPECT_EQ(result.error(), "No space left on device (os error 28)");
    EXPECT_TRUE(entries_of(disk.path() / "sorvantel" / MODELS_DIR).empty());
#endif
}

// Another model's download that runs meanwhile (here: from within this one's
// progress report) leaves this one's staging folder alone.
TEST_F(Download, DownloadsOfTwoModelsAtOnceBothInstall) {
    // The inner download runs inside the outer one's progress callback, on the same thread, while
    // Moonshine is still being fetched. Both must install and leave only their two folders.
    for (const auto& file : moonshine_files()) serve(path_of(file.url).substr(1), model_file(file.name));
    serve("parakeet-v3-int8.tar.gz", parakeet_archive());
    const ModelInfo& parakeet = parakeet_from("/parakeet-v3-int8.tar.gz");
    std::optional<std::expected<fs::path, std::string>> inner;
    auto outer = ensure_installed(
        MOONSHINE,
        [&](const std::string& text) {
            if (text == "Downloading decoder_model_merged.onnx ...") inner = ensure_installed(parakeet, [](std::string) {}, server_.hooks());
        },
        server_.hooks());
    ASSERT_TRUE(outer.has_value()) << outer.error();
    ASSERT_TRUE(inner.has_value());
    ASSERT_TRUE(inner->has_value()) << inner->error();
    EXPECT_EQ(entries_of(models()), (std::vector<std::string>{"moonshine-base", "parakeet-tdt-0.6b-v3-int8"}));
}

// A second download of the same model waits for the first and takes its result.
TEST_F(Download, SecondDownloadOfTheSameModelWaitsForTheFirst) {
    for (const auto& file : moonshine_files()) serve(path_of(file.url).substr(1), model_file(file.name));
    std::promise<void> second_waits;
    auto waiting = second_waits.get_future();
    std::vector<std::string> second_texts;
    std::optional<std::expected<fs::path, std::string>> second;
    std::thread second_thread;

    // At its decoder announcement, the first download starts a second download of the same model
    // on another thread. It then blocks for up to 20 seconds until that one reports its first
    // text, so the second must report waiting while the first still holds the download.
    auto first = ensure_installed(
        MOONSHINE,
        [&](const std::string& text) {
            if (text != "Downloading decoder_model_merged.onnx ...") return;
            second_thread = std::thread([&] {
                second = ensure_installed(
                    MOONSHINE,
                    [&](std::string t) {
                        // The second's first text releases the first download; a promise may be
                        // set only once.
                        if (second_texts.empty()) second_waits.set_value();
                        second_texts.push_back(std::move(t));
                    },
                    server_.hooks());
            });
            EXPECT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        },
        server_.hooks());
    // Joined only after the first returns; the second's results are read after the join.
    second_thread.join();

    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value());
    ASSERT_TRUE(second->has_value()) << second->error();
    EXPECT_EQ(**second, *first);
    // The second reports only that it waits, and the request count shows it fetched nothing of its
    // own.
    EXPECT_EQ(second_texts, std::vector<std::string>{"Waiting for another download of Tellin ..."});
    EXPECT_EQ(server_.requests().size(), moonshine_files().size());
}

// A server that keeps sending a few bytes a second is given up as well. The
// archive would take hours at that speed, and the server sends it for a
// minute at most, so only the limit can end this download with its text.
TEST_F(Download, TricklingServerIsGivenUp) {
    serve("parakeet-v3-int8.tar.gz", large_archive());
    auto hooks = server_.hooks();
    hooks.stall_timeout = std::chrono::seconds(2);
    // The server trickles this body. With a two-second limit, the download ends with the too-slow
    // text for under 1 KiB/s.
    auto result = install(parakeet_from("/trickle/50/parakeet-v3-int8.tar.gz"), hooks);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "the download was too slow: less than 1 KiB/s for 2 seconds");
    EXPECT_TRUE(entries_of(models()).empty());
}

struct ProxyCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> env;  // PROXY is replaced by the proxy's address
    bool through_proxy;
    friend void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }
};

class DownloadProxy : public Download, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(DownloadProxy, FollowsTheProxyVariables) {
    const auto& c = GetParam();
    // The proxy listens on loopback; each "PROXY" in a case's values is replaced with this
    // address.
    const auto proxy = fmt::format("http://127.0.0.1:{}", server_.proxy_port());
    std::vector<std::unique_ptr<ScopedEnv>> set;
    for (const auto& [name, value] : c.env)
        set.push_back(std::make_unique<ScopedEnv>(name, value == "PROXY" ? proxy : value));
    serve("parakeet-v3-int8.tar.gz", parakeet_archive());
    auto result = install(parakeet_from("/parakeet-v3-int8.tar.gz"));
    ASSERT_TRUE(result.has_value()) << result.error();
    // One request reaches the proxy when the download goes through it, none otherwise.
    EXPECT_EQ(server_.proxy_requests().size(), c.through_proxy ? 1u : 0u);
}

// NO_PROXY matches the exact host, or with a leading dot any host in that domain. Another host
// leaves the proxy in use.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadProxy,
    ::testing::Values(ProxyCase{"HttpsProxyUpper", {{"HTTPS_PROXY", "PROXY"}}, true},
                      ProxyCase{"HttpsProxyLower", {{"https_proxy", "PROXY"}}, true},
                      ProxyCase{"AllProxyUpper", {{"ALL_PROXY", "PROXY"}}, true},
                      ProxyCase{"AllProxyLower", {{"all_proxy", "PROXY"}}, true},
                      ProxyCase{"NoProxyUpperMatchesTheHost", {{"HTTPS_PROXY", "PROXY"}, {"NO_PROXY", "archive.test"}}, false},
                      ProxyCase{"NoProxyLowerMatchesTheHost", {{"HTTPS_PROXY", "PROXY"}, {"no_proxy", ".test"}}, false},
                      ProxyCase{"NoProxyForAnotherHost", {{"HTTPS_PROXY", "PROXY"}, {"NO_PROXY", "example.org"}}, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sorvantel
