// A temporary directory for a test: made empty under /tmp when the object is
// made, removed with all it holds when it goes. The name has no '-' and no
// '.', so that it can also be given as a log name on a command line.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

struct TempDir {
  std::string path;  // empty when the directory could not be made
  explicit TempDir(std::string_view prefix = "tavo") {
    std::string tmpl = "/tmp/" + std::string(prefix) + "XXXXXX";
    path = ::mkdtemp(tmpl.data()) ? tmpl : "";
  }
  ~TempDir() { Remove(path); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // A file's path in the directory.
  std::string operator/(const std::string& name) const { return path + "/" + name; }

  // Removes p and, for a directory, all it holds; symbolic links are removed,
  // never followed.
  static void Remove(const std::string& p) {
    struct stat st;
    if (p.empty() || ::lstat(p.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      if (DIR* d = ::opendir(p.c_str())) {
        while (dirent* e = ::readdir(d)) {
          std::string n = e->d_name;
          if (n != "." && n != "..") Remove(p + "/" + n);
        }
        ::closedir(d);
      }
      ::rmdir(p.c_str());
    } else {
      ::unlink(p.c_str());
    }
  }
};
