#pragma once
// The IIS log files of a folder, as a user means them when naming the folder: IIS writes one file
// per day (or hour) into a folder per site, named u_exYYMMDD.log (UTF-8), exYYMMDD.log (ANSI),
// u_extendYYMMDD.log and, with custom fields, u_exYYMMDD_x.log.

#include <string>
#include <vector>

namespace kestrova::insight {

// True when the file name `name` (no folder) is one of IIS's log names: u_ex*.log, ex*.log,
// u_extend*.log or *_x.log, letters compared without case.
bool IsIisLogName(const std::string& name);

// True when the file name `name` (no folder) is that of an archive or a compressed file that
// reading opens member by member (ArchiveFeed): *.zip, *.gz (*.tar.gz), *.tgz, *.bz2, *.xz,
// *.7z, *.tar, letters compared without case.
bool IsArchiveName(const std::string& name);

// The IIS log files and the archives (IsArchiveName) under `folder` and its subfolders (symbolic links to folders are not
// followed), in date order: by the date in the name (its first run of six or more digits,
// YYMMDD[HH]), then by name, then by path; names without a date come last. Throws OpenError
// (naming `folder`) when the folder or one of its subfolders cannot be read.
std::vector<std::string> IisLogFilesOf(const std::string& folder);

}  // namespace kestrova::insight
