/*
 * Sets up a scratch folder with a disk image beside an output folder, runs the extractor inside
 * that output folder under a time limit, and records what the run left inside and outside it. The
 * other helpers build the screen text a run should print, a small nested image and a rescue map.
 * An image has to be written before a run can read it. Outside snapshots are compared in pairs,
 * one taken before the run and one after.
 */
#include "spill_run.h"

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Both paths are derived from dir, which works because dir is declared before them in the struct
// and so is constructed first.
spill_folder::spill_folder() : image(dir / "disk.img"), out(dir / "out") { ::mkdir(out.c_str(), 0755); }

run_result spill_folder::spill(const fat_image& img, const std::string& keys,
                               const std::map<std::string, std::string>& env) {
  img.write(image);
  // The path is relative to out/, the working directory, and screen() expects exactly this
  // spelling in the "Extracting" line.
  return run({"../disk.img"}, keys, env);
}

run_result run_imgspill(const std::string& folder, const std::vector<std::string>& args, const std::string& keys,
                        const std::map<std::string, std::string>& env) {
  // These are timeout's own arguments, so the program's must be appended after IMGSPILL. KILL
  // cannot be caught, so even a hung run ends.
  std::vector<std::string> all = {"-s", "KILL", "20", IMGSPILL};
  all.insert(all.end(), args.begin(), args.end());
  run_options options;
  options.keys = keys;
  options.cwd = folder;
  options.env = env;
  // The default code page, whatever the test machine sets, unless the test
  // names one.
  options.env.try_emplace("DOS_CODEPAGE", "");
  return run_program("/usr/bin/timeout", all, options);
}

run_result spill_folder::run(const std::vector<std::string>& args, const std::string& keys,
                             const std::map<std::string, std::string>& env) {
  return run_imgspill(out, args, keys, env);
}

std::map<std::string, std::string> spill_folder::tree() const {
  std::map<std::string, std::string> t;
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    std::string rel = e.path().lexically_relative(out).string();
    // Links are tested first because is_directory() and is_regular_file() follow them: a link to a
    // folder would otherwise show as "<dir>". Only regular files are read, as opening a FIFO could
    // block.
    if (e.is_symlink())
      t[rel] = "<link " + fs::read_symlink(e.path()).string() + ">";
    else if (e.is_directory())
      t[rel] = "<dir>";
    else
      t[rel] = e.is_regular_file() ? read_file(e.path().string()) : "<special>";
  }
  return t;
}

std::vector<std::string> spill_folder::strays() const {
  std::vector<std::string> s;
  for (const auto& e : fs::directory_iterator(dir.path)) {
    std::string name = e.path().filename().string();
    if (name != "disk.img" && name != "out") s.push_back(name);
  }
  return s;
}

std::map<std::string, std::string> spill_folder::surroundings() const {
  std::map<std::string, std::string> t;
  for (auto it = fs::recursive_directory_iterator(dir.path); it != fs::recursive_directory_iterator(); ++it) {
    std::string path = it->path().string();
    if (path == out) {
      // Without this the iterator would descend into out/ on the next step. The entry itself is
      // skipped too, since files created in it change its modification time.
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    std::string seen = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                       std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    // The hash is only good for comparing snapshots within one test process; std::hash may give
    // other values in another.
    if (S_ISREG(st.st_mode)) seen += " contents " + std::to_string(std::hash<std::string>{}(read_file(path)));
    if (S_ISLNK(st.st_mode)) seen += " -> " + fs::read_symlink(it->path()).string();
    t[it->path().lexically_relative(dir.path).string()] = seen;
  }
  return t;
}

// As root this adds a file named imgspill to the scratch folder, so call it before taking a
// surroundings() snapshot. Element 0 is the program to start and the rest are its first arguments.
std::vector<std::string> imgspill_as_ordinary_user(spill_folder& s) {
  if (::geteuid() != 0) return {IMGSPILL};
  const uid_t nobody = 65534;
  std::string copy = s.dir / "imgspill";
  fs::copy_file(IMGSPILL, copy, fs::copy_options::overwrite_existing);
  for (const std::string& p : {s.dir.path, s.out, copy})
    if (::chmod(p.c_str(), 0755) != 0) throw std::runtime_error("chmod " + p);
  if (::chown(s.out.c_str(), nobody, nobody) != 0) throw std::runtime_error("chown " + s.out);
  // Dropping the supplementary groups keeps root's group memberships from granting access that an
  // ordinary user would lack.
  return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", copy};
}

std::vector<std::string> screen(const std::vector<std::string>& body) {
  std::vector<std::string> lines = {"", "**** IMGSPILL version 1.0 - FAT12 floppy image extractor ****",
                                    "Extracting files from floppy image file \"../disk.img\" ..."};
  lines.insert(lines.end(), body.begin(), body.end());
  return lines;
}

// The wording stays plural for any count: complete(body, 3, 1, 0) gives "Done. Copied 3 bytes in 1
// files, and processed 0 subdirectories."
std::vector<std::string> complete(const std::vector<std::string>& body, int32_t bytes, int32_t files,
                                  int32_t dirs) {
  std::vector<std::string> lines = screen(body);
  lines.push_back("Done. Copied " + std::to_string(bytes) + " bytes in " + std::to_string(files) +
                  " files, and processed " + std::to_string(dirs) + " subdirectories.");
  lines.push_back("");
  return lines;
}

std::vector<std::string> question(const std::string& msg, char key) {
  return {"**** " + msg, std::string("     Continue? (Y/N) ") + key};
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> lines;
  for (const auto& p : parts) lines.insert(lines.end(), p.begin(), p.end());
  return lines;
}

fat_image unreadable_sectors_tree() {
  fat_image img;
  // 700 bytes fill one 512-byte cluster and 188 bytes of the next, hence two clusters.
  img.file(root, 0, "A.TXT", std::string(700, 'a'), {2, 3});
  img.file(root, 1, "B.TXT", "bee", {4});
  // Parent 0 in the dot entries stands for the root directory. Files in a subdirectory start at
  // slot 2, after "." and "..".
  img.put(root, 2, dir_entry("SUB", 5)).chain({5}).dots(5, 0);
  img.file(5, 2, "C.TXT", "sea", {6});
  img.put(5, 3, dir_entry("DEEP", 7)).chain({7}).dots(7, 5);
  img.file(7, 2, "D.TXT", "dee", {8});
  return img;
}

// Each pass emits one run of sectors in the same state, as byte offset and byte length. For 10
// sectors with 4 and 5 bad the lines are "0 2048 +", "2048 1024 -" and "3072 2048 +".
std::string map_of(uint32_t sectors, const std::set<uint32_t>& bad) {
  std::string text = "# test map\n0x0 +\n";
  for (uint32_t s = 0; s < sectors;) {
    uint32_t end = s + 1;
    while (end < sectors && bad.count(end) == bad.count(s)) ++end;
    text += std::to_string(s * 512) + " " + std::to_string((end - s) * 512) + (bad.count(s) ? " -\n" : " +\n");
    s = end;
  }
  return text;
}

std::string as_raw_screen(std::string out, const std::string& naming_line) {
  // Only the first occurrence is replaced; when the line is absent the text comes back unchanged.
  const size_t at = out.find(naming_line);
  if (at != std::string::npos)
    out.replace(at, naming_line.size(), "Extracting files from floppy image file \"../disk.img\" ...");
  return out;
}
