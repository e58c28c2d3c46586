#include "models/download.hpp"

#include <sys/stat.h>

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
#include "support/closed_port.hpp"
#include "support/temp_dir.hpp"
#include "test_server.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using testing::closed_port;
using testing::make_tar_gz;
using testing::read_text;
using testing::ScopedEnv;
using testing::TarEntry;
using testing::TempDataDir;
using testing::TestServer;
using testing::write_text;

constexpr std::string_view ARCHIVE_HOST = "archive.test";
const ModelInfo& PARAKEET_V3 = MODELS[0];
const ModelInfo& MOONSHINE = MODELS[2];
const char* const PROXY_VARIABLES[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

std::string host_of(std::string_view url) {
    url.remove_prefix(std::string_view("https://").size());
    return std::string(url.substr(0, url.find('/')));
}

std::string path_of(std::string_view url) {
    url.remove_prefix(std::string_view("https://").size());
    return std::string(url.substr(url.find('/')));
}

std::span<const ModelSource::File> moonshine_files() {
    return std::get<ModelSource::Files>(MOONSHINE.source.kind).files;
}

std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A Parakeet model archive as the archive host serves it.
std::string parakeet_archive(std::string_view folder = "parakeet-tdt-0.6b-v3-int8") {
    const std::string f(folder);
    return make_tar_gz({
        {TarEntry::Folder, f, "", 0755},
        {TarEntry::File, f + "/encoder-model.int8.onnx", "encoder", 04777, 1'111'111'111},
        {TarEntry::File, f + "/vocab.txt", "new vocabulary", 0644},
    });
}

// Every test gets its own data folder, its own server and no proxy settings.
class Download : public ::testing::Test {
protected:
    Download() : server_({std::string(ARCHIVE_HOST), host_of(moonshine_files()[0].url)}) {
        for (const char* name : PROXY_VARIABLES) cleared_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }

    fs::path models() const { return data_.data() / MODELS_DIR; }

    // The first catalogue entry, downloaded from `path` on the test archive host.
    const ModelInfo& parakeet_from(const std::string& path) {
        url_ = fmt::format("https://{}{}", ARCHIVE_HOST, path);
        parakeet_ = PARAKEET_V3;
        parakeet_.source = {ModelSource::Archive{url_}};
        return parakeet_;
    }

    void serve(const std::string& path, const std::string& content) { write_text(server_.root() / path, content); }

    std::expected<fs::path, std::string> install(const ModelInfo& model) {
        return install(model, server_.hooks());
    }
    std::expected<fs::path, std::string> install(const ModelInfo& model, const DownloadHooks& hooks) {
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

TEST_F(Download, InstalledModelComesBackWithoutAnyConnection) {
    write_text(models() / "moonshine-base" / "encoder_model.onnx", "x");
    auto result = install(MOONSHINE);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, models() / "moonshine-base");
    EXPECT_TRUE(texts_.empty());
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(Download, ArchiveIsUnpackedIntoTheModelsFolder) {
    serve("parakeet-v3-int8.tar.gz", parakeet_archive());
    auto result = install(parakeet_from("/parakeet-v3-int8.tar.gz"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, models() / "parakeet-tdt-0.6b-v3-int8");
    EXPECT_EQ(texts_, std::vector<std::string>{"Downloading Corvel (478 MB) ..."});
    EXPECT_EQ(entries_of(models()), std::vector<std::string>{"parakeet-tdt-0.6b-v3-int8"});
    EXPECT_EQ(read_text(*result / "encoder-model.int8.onnx"), "encoder");
    EXPECT_EQ(read_text(*result / "vocab.txt"), "new vocabulary");
    struct stat info {};
    ASSERT_EQ(::stat((*result / "encoder-model.int8.onnx").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1'111'111'111);
    EXPECT_EQ(info.st_mode & (S_ISUID | S_IXUSR | S_IWOTH), 0u);
    EXPECT_EQ(server_.requests(), std::vector<std::string>{"/parakeet-v3-int8.tar.gz"});
    // The first download is what makes the data folder on a new machine.
    ASSERT_EQ(::stat(data_.data().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(Download, ArchiveOverwritesItsFilesAndKeepsOthers) {
    write_text(models() / "parakeet-tdt-0.6b-v3-int8" / "vocab.txt", "old vocabulary");
    write_text(models() / "parakeet-tdt-0.6b-v3-int8" / "notes.txt", "mine");
    serve("parakeet-v3-int8.tar.gz", parakeet_archive());
    auto result = install(parakeet_from("/parakeet-v3-int8.tar.gz"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(read_text(*result / "vocab.txt"), "new vocabulary");
    EXPECT_EQ(read_text(*result / "notes.txt"), "mine");
    EXPECT_EQ(entries_of(models()), std::vector<std::string>{"parakeet-tdt-0.6b-v3-int8"});
}

TEST_F(Download, RedirectChainOfTenIsFollowed) {
    serve("parakeet-v3-int8.tar.gz", parakeet_archive());
    auto result = install(parakeet_from("/redirect/10/parakeet-v3-int8.tar.gz"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(server_.requests().size(), 11u);
}

TEST_F(Download, LeftoverStagingFoldersDoNotCountAndAreRemoved) {
    write_text(models() / ".download-AbC123" / "encoder_model.onnx", "partial");
    write_text(models() / ".download-AbC123" / "moonshine-base" / "encoder_model.onnx", "partial");
    EXPECT_EQ(find_installed(MOONSHINE), std::nullopt);
    serve("parakeet-v3-int8.tar.gz", parakeet_archive());
    ASSERT_TRUE(install(parakeet_from("/parakeet-v3-int8.tar.gz")).has_value());
    EXPECT_EQ(entries_of(models()), std::vector<std::string>{"parakeet-tdt-0.6b-v3-int8"});
}

TEST_F(Download, MoonshineFilesAreFetchedOneByOne) {
    const auto files = moonshine_files();
    for (const auto& file : files) serve(path_of(file.url).substr(1), "contents of " + std::string(file.name));
    auto result = install(MOONSHINE);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, models() / "moonshine-base");
    EXPECT_EQ(texts_, (std::vector<std::string>{"Downloading Tellin (70 MB) ...", "Downloading encoder_model.onnx ...",
                                                "Downloading decoder_model_merged.onnx ...",
                                                "Downloading tokenizer.json ..."}));
    for (const auto& file : files)
        EXPECT_EQ(read_text(*result / file.name), "contents of " + std::string(file.name));
    EXPECT_EQ(server_.requests(), (std::vector<std::string>{path_of(files[0].url), path_of(files[1].url),
                                                            path_of(files[2].url)}));
    EXPECT_EQ(entries_of(models()), std::vector<std::string>{"moonshine-base"});
}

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

TEST_F(Download, NoArchiveHostFailsAtOnceNamingTheSettingAndTheFolder) {
    // The default build has no archive host; a build with one is checked
    // through a copy of the entry without it.
    const std::string no_host = "https:///parakeet-v3-int8.tar.gz";
    ModelInfo unconfigured = PARAKEET_V3;
    if (std::get<ModelSource::Archive>(PARAKEET_V3.source.kind).url != no_host)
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

TEST_F(Download, ModelsFolderThatCannotBeMadeIsAnOsError) {
    write_text(data_.data(), "a file where the data folder should be");
    auto result = install(MOONSHINE);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Not a directory (os error 20)");
    EXPECT_TRUE(texts_.empty());
}

TEST_F(Download, UntrustedCertificateIsATlsFailure) {
    serve("parakeet-v3-int8.tar.gz", parakeet_archive());
    auto hooks = server_.hooks();
    hooks.trusted_ca_file.reset();
    auto result = install(parakeet_from("/parakeet-v3-int8.tar.gz"), hooks);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("TLS failure: ")) << result.error();
    EXPECT_TRUE(entries_of(models()).empty());
}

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
    hooks.loopback_port = closed_port();
    auto result = install(parakeet_from("/parakeet-v3-int8.tar.gz"), hooks);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("connection failed: ")) << result.error();
    EXPECT_TRUE(entries_of(models()).empty());
}

TEST_F(Download, StalledConnectionIsGivenUp) {
    serve("parakeet-v3-int8.tar.gz", parakeet_archive());
    auto hooks = server_.hooks();
    hooks.stall_timeout = std::chrono::seconds(1);
    auto result = install(parakeet_from("/stall/0/parakeet-v3-int8.tar.gz"), hooks);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "the connection stalled: nothing arrived for 1 seconds");
    EXPECT_TRUE(entries_of(models()).empty());
}

TEST_F(Download, ExistingSymbolicLinkInTheModelsFolderIsNotWrittenThrough) {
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
    std::istringstream status(read_text("/proc/self/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
    return 0;
}

// The archive is neither stored nor held whole: installing one of 320 MB
// needs no more memory than installing one of 20 MB.
TEST_F(Download, LargeArchiveInstallsInFlatMemory) {
    const std::string member = "/parakeet-tdt-0.6b-v3-int8/encoder-model.int8.onnx";
    ASSERT_TRUE(install(parakeet_from("/generated/20000000" + member)).has_value());
    const auto small_peak = peak_resident_kb();
    fs::remove_all(models());
    texts_.clear();

    constexpr std::uint64_t LARGE = 320'000'000;
    auto result = install(parakeet_from(fmt::format("/generated/{}{}", LARGE, member)));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(fs::file_size(*result / "encoder-model.int8.onnx"), LARGE);
#ifndef __SANITIZE_ADDRESS__  // the address sanitizer keeps freed memory in quarantine
    constexpr std::uint64_t ALLOWED_GROWTH_KB = 16 * 1024;
    EXPECT_LT(peak_resident_kb(), small_peak + ALLOWED_GROWTH_KB) << "peak before: " << small_peak << " kB";
#else
    (void)small_peak;
#endif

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
    const auto& c = GetParam();
    if (c.served) serve("parakeet-v3-int8.tar.gz", *c.served);
    auto result = install(parakeet_from(c.path));
    ASSERT_FALSE(result.has_value());
    if (c.error.ends_with('*'))
        EXPECT_TRUE(result.error().starts_with(c.error.substr(0, c.error.size() - 1))) << result.error();
    else
        EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(fs::is_directory(models()));
    EXPECT_TRUE(entries_of(models()).empty());
    EXPECT_EQ(texts_, std::vector<std::string>{"Downloading Corvel (478 MB) ..."});
}

std::string large_archive() {
    std::string random(400'000, '\0');
    unsigned state = 1;
    for (auto& c : random) c = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
    return make_tar_gz({{TarEntry::File, "parakeet-tdt-0.6b-v3-int8/encoder-model.int8.onnx", random}});
}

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
                    "truncated gzip input"},
        FailureCase{"WrongFolder", "/parakeet-v3-int8.tar.gz", parakeet_archive("sherpa-model"),
                    "download finished but encoder-model.int8.onnx is missing"},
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

struct ProxyCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> env;  // PROXY is replaced by the proxy's address
    bool through_proxy;
    friend void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }
};

class DownloadProxy : public Download, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(DownloadProxy, FollowsTheProxyVariables) {
    const auto& c = GetParam();
    const auto proxy = fmt::format("http://127.0.0.1:{}", server_.proxy_port());
    std::vector<std::unique_ptr<ScopedEnv>> set;
    for (const auto& [name, value] : c.env)
        set.push_back(std::make_unique<ScopedEnv>(name, value == "PROXY" ? proxy : value));
    serve("parakeet-v3-int8.tar.gz", parakeet_archive());
    auto result = install(parakeet_from("/parakeet-v3-int8.tar.gz"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(server_.proxy_requests().size(), c.through_proxy ? 1u : 0u);
}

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
