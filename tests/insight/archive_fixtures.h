#pragma once
// Archives and compressed logs written in the test by libarchive's writer: a zip of a month
// with folders, a tar.gz, a 7z, a gzip per day, an encrypted zip member.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestrova::insight::testing {

struct PackedFile {
    std::string name;  // "W3SVC1/u_ex261201.log"; a name ending in '/' is a folder
    std::string bytes;
    bool encrypted = false;  // zip only: traditional PKWARE encryption, passphrase "secret"
};

inline std::uint32_t ZipNumber(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}
inline void PutZipNumber(std::string& bytes, std::size_t at, int size, std::uint32_t value) {
    for (int i = 0; i < size; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// One zip of the members of zips `parts` in order: their local records one after the other,
// then their directories with the records' offsets moved, then the end record. libarchive's
// writer encrypts all members of an archive or none; this puts an encrypted member between
// plain ones.
inline std::string JoinZips(const std::vector<std::string>& parts) {
    std::string records, directory;
    std::uint32_t count = 0;
    for (const std::string& part : parts) {
        const std::size_t end = part.rfind(std::string("PK\x05\x06", 4));
        const std::uint32_t entries = ZipNumber(part, end + 10, 2);
        const std::uint32_t size = ZipNumber(part, end + 12, 4);
        const std::uint32_t offset = ZipNumber(part, end + 16, 4);
        std::string entriesBytes = part.substr(offset, size);
        for (std::size_t at = 0; at < entriesBytes.size();) {
            PutZipNumber(
                entriesBytes, at + 42, 4,
                ZipNumber(entriesBytes, at + 42, 4) + static_cast<std::uint32_t>(records.size()));
            at += 46 + ZipNumber(entriesBytes, at + 28, 2) + ZipNumber(entriesBytes, at + 30, 2) +
                  ZipNumber(entriesBytes, at + 32, 2);
        }
        records += part.substr(0, offset);
        directory += entriesBytes;
        count += entries;
    }
    std::string end("PK\x05\x06", 4);
    end.resize(22, '\0');
    PutZipNumber(end, 8, 2, count);
    PutZipNumber(end, 10, 2, count);
    PutZipNumber(end, 12, 4, static_cast<std::uint32_t>(directory.size()));
    PutZipNumber(end, 16, 4, static_cast<std::uint32_t>(records.size()));
    return records + directory + end;
}

// Writes `files` to `path` in `format` (a libarchive writer name: "zip", "7zip", "pax",
// "raw" for one compressed stream) through `filter` ("gzip", "bzip2", "xz", or "" for none),
// with writer `options` such as "zip:compression=store".
inline void WriteArchive(const std::string& path, const std::string& format,
                         const std::string& filter, const std::vector<PackedFile>& files,
                         const std::string& options = "") {
    if (format == "zip" && std::any_of(files.begin(), files.end(),
                                       [](const PackedFile& file) { return file.encrypted; })) {
        // A zip per member, encrypted or not, joined.
        std::vector<std::string> parts;
        for (const PackedFile& file : files) {
            const std::string part = path + ".part";
            WriteArchive(part, format, filter, {{file.name, file.bytes}},
                         file.encrypted ? "zip:encryption=zipcrypt" : options);
            std::ifstream in(part, std::ios::binary);
            parts.emplace_back(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
            std::remove(part.c_str());
        }
        std::ofstream(path, std::ios::binary) << JoinZips(parts);
        return;
    }
    struct archive* a = archive_write_new();
    ASSERT_EQ(archive_write_set_format_by_name(a, format.c_str()), ARCHIVE_OK);
    if (!filter.empty()) {
        ASSERT_EQ(archive_write_add_filter_by_name(a, filter.c_str()), ARCHIVE_OK);
    }
    if (!options.empty()) {
        ASSERT_EQ(archive_write_set_options(a, options.c_str()), ARCHIVE_OK);
    }
    ASSERT_EQ(archive_write_set_passphrase(a, "secret"), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
    for (const PackedFile& file : files) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, file.name.c_str());
        const bool folder = !file.name.empty() && file.name.back() == '/';
        archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, folder ? 0755 : 0644);
        archive_entry_set_size(entry, folder ? 0 : static_cast<la_int64_t>(file.bytes.size()));
        archive_entry_set_mtime(entry, 1796083200, 0);
        ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
        if (!folder) {
            ASSERT_EQ(archive_write_data(a, file.bytes.data(), file.bytes.size()),
                      static_cast<la_ssize_t>(file.bytes.size()))
                << archive_error_string(a);
        }
        archive_entry_free(entry);
    }
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
    archive_write_free(a);
}

}  // namespace kestrova::insight::testing
