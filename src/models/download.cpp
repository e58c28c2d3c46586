/*
 * Installs a catalogue model into the data folder's models folder and returns its folder.
 * ensure_installed first looks for an existing install, then refuses a model whose download URL
 * has no host. It then takes a per-model staging folder, waiting while another download of the
 * same model holds it. Either one tar.gz archive is unpacked into that folder or each listed file
 * is saved there, with one DownloadProgress count for the whole model. Only a staged folder that
 * passes the check file and check_model_files is moved into the models folder.
 */
#include "models/download.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "models/http_stream.hpp"
#include "models/model_files.hpp"
#include "models/progress_reader.hpp"
#include "models/staging.hpp"
#include "models/tar_gz.hpp"
#include "base/create_folders.hpp"
#include "base/os_error.hpp"
#include "base/output_file.hpp"
#include "base/path_text.hpp"
#include "settings/settings.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view HTTPS_PREFIX = "https://";
// Size of the stack buffer that save_stream fills on each read of the body.
constexpr std::size_t FILE_CHUNK = 64 * 1024;


// A URL made from an empty host setting has nothing between "https://" and its path.
bool has_host(std::string_view url) {
    return url.starts_with(HTTPS_PREFIX) && url.size() > HTTPS_PREFIX.size() && url[HTTPS_PREFIX.size()] != '/';
}

// For a Files model every file's URL must have a host, and an empty file list counts as complete.
// The message names the build setting to set and the folder the user can fill by hand instead.
std::optional<std::string> missing_host_error(const ModelInfo& model, const fs::path& models_dir) {
    std::string_view setting;
    bool complete = true;
    if (const auto* archive = std::get_if<ModelSource::Archive>(&model.source.kind)) {
        setting = "MODEL_ARCHIVE_HOST";
        complete = has_host(archive->url);
    } else {
        setting = "MODEL_HUB_HOST";
        for (const auto& file : std::get<ModelSource::Files>(model.source.kind).files) complete = complete && has_host(file.url);
    }
    if (complete) return std::nullopt;
    return fmt::format(
        "{} cannot be downloaded: this build has no download host for it (build setting {}); "
        "put the model's files into {} by hand",
        model.label, setting, path_text(models_dir / path_from_text(model.dir)));
}

// Writes the whole body into a new file as it arrives.
std::expected<void, std::string> save_stream(ByteStream& stream, const fs::path& path) {
    // The body is copied chunk by chunk, never held whole in memory; the first read or write error
    // is returned at once.
    auto file = OutputFile::create(path);
    if (!file) return std::unexpected(file.error());
    std::array<std::byte, FILE_CHUNK> buffer;
    for (;;) {
        auto count = stream.read(buffer);
        if (!count) return std::unexpected(count.error());
        // A zero count is the end of the body, so close is reached only after every byte has been
        // written.
        if (*count == 0) break;
        if (auto written = file->write(std::span(buffer).first(*count)); !written) return written;
    }
    // The save succeeds only if close does, so a failure while closing counts as a failed
    // download.
    return file->close();
}

std::expected<void, std::string> download_archive(const ModelSource::Archive& source, const ModelInfo& model,
                                                  const ProgressFn& progress, const DownloadHooks& hooks,
                                                  const fs::path& staging) {
    // open has already reported connection, TLS, redirect and refused-status failures before
    // anything is unpacked.
    auto body = HttpStream::open(source.url, hooks);
    if (!body) return std::unexpected(body.error());
    DownloadProgress counter(model.label, progress);
    // The count wraps the raw HTTP body, so progress counts compressed bytes as they arrive.
    ProgressReader counted(*body, counter);
    return unpack_tar_gz(counted, staging, model.dir);
}

std::expected<void, std::string> download_files(const ModelSource::Files& source, const ModelInfo& model,
                                                const ProgressFn& progress, const DownloadHooks& hooks,
                                                const fs::path& staging) {
    // Files go into staging/dir, the same layout an archive holds, so find_installed_in on the
    // staging folder finds them later.
    const auto folder = staging / path_from_text(model.dir);
    if (auto created = create_folders(folder); !created) return created;
    // One count over all the files: the steps are of the model's download.
    DownloadProgress counter(model.label, progress);
    for (const auto& file : source.files) {
        progress(fmt::format("Downloading {} ...", file.name));
        auto body = HttpStream::open(file.url, hooks);
        // The first file that fails ends the whole download; later files are never requested.
        if (!body) return std::unexpected(body.error());
        ProgressReader counted(*body, counter);
        if (auto saved = save_stream(counted, folder / path_from_text(file.name)); !saved) return saved;
    }
    return {};
}

}  // namespace

std::expected<fs::path, std::string> ensure_installed(const ModelInfo& model, const ProgressFn& progress) {
    // Uses the default hooks, which the program itself uses.
    return ensure_installed(model, progress, DownloadHooks{});
}

std::expected<fs::path, std::string> ensure_installed(const ModelInfo& model, const ProgressFn& progress,
                                                      const DownloadHooks& hooks) {
    const auto models_dir = data_dir() / MODELS_DIR;
    // An installed model is returned without any network access, even in a build that has no
    // download host for it.
    if (auto installed = find_installed_in(models_dir, model)) return *installed;

    // The host check comes before any folder is created, so a build without hosts leaves nothing
    // on disk.
    if (auto missing = missing_host_error(model, models_dir)) return std::unexpected(std::move(*missing));

    create_data_dir();
    if (auto created = create_folders(models_dir); !created) return std::unexpected(created.error());
    // The callback runs when acquire has to wait for another holder of this model's staging
    // folder.
    auto staging = StagingDir::acquire(models_dir, model.dir, [&] {
        progress(fmt::format("Waiting for another download of {} ...", model.label));
    });
    if (!staging) return std::unexpected(staging.error());
    // A download of the same model that this one waited for may have installed it.
    if (auto installed = find_installed_in(models_dir, model)) return *installed;
    remove_stale_staging(models_dir);

    progress(fmt::format("Downloading {} ({} MB) ...", model.label, model.size_mb));

    // Chooses the downloader by source kind; both branches return the same expected type, so the
    // lambda has one return type.
    auto downloaded = std::visit(
        [&](const auto& source) {
            using Source = std::decay_t<decltype(source)>;
            if constexpr (std::is_same_v<Source, ModelSource::Archive>)
                return download_archive(source, model, progress, hooks, staging->path());
            else
                return download_files(source, model, progress, hooks, staging->path());
        },
        model.source.kind);
    if (!downloaded) return std::unexpected(downloaded.error());

    // Only a complete model is moved into the models folder.
    const auto staged = find_installed_in(staging->path(), model);
    if (!staged) return std::unexpected(download_missing_error(model.check_file));
    // Runs on the folder actually found, which may differ from staging/dir.
    if (auto complete = check_model_files(*staged, model); !complete) return std::unexpected(complete.error());
    if (auto moved = move_into_place(staging->path(), models_dir); !moved) return std::unexpected(moved.error());

    // A move that leaves no findable folder is reported as a missing check file.
    if (auto installed = find_installed_in(models_dir, model)) return *installed;
    return std::unexpected(download_missing_error(model.check_file));
}

}  // namespace sorvantel
