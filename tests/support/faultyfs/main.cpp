// flashmate-faultyfs: an in-memory FUSE file system that stands in for a dongle in update mode
// (one flat directory, 512000 bytes, reported full while it holds a file) and misbehaves at a
// point chosen on the command line, so that tests see real kernel errors on a real mount.
//
//   flashmate-faultyfs MOUNTPOINT -f -s --device /dev/loopN [--label-link PATH]
//       [--dump-dir DIR] [--file NAME=HOSTPATH]... [faults]
//
// Faults hit "the new file": the first file created, or truncated to zero, after mounting.
// Later files (e.g. the old image written back after a failure) behave normally.
//   --vanish-at N        the write reaching byte N stores the bytes before N, then the volume
//                        vanishes; with N = the final length, the next flush/fsync vanishes it
//   --vanish-after-sync  the first successful fsync succeeds, then the volume vanishes
//   --eio-from N         writes touching byte N or beyond fail with EIO (bytes before N stored)
//   --fail-fsync         the first fsync fails with EIO
//   --fail-fsyncdir      every fsync of the directory fails with EIO
//   --refuse-unlink      every unlink fails with EPERM
//   --alter-byte N       byte N is stored xor 0xFF (the page cache keeps the right byte)
//   --free-after-write   after the first write, statfs reports the blocks left instead of 0
//   --slow-write MS      every write request waits MS milliseconds first
//   --pause-at POINT     stops at POINT, prints "paused POINT" and waits for a line on stdin
//                        ("again": go on and stop there again, "go": go on, "drop": the
//                        request fails with EINTR, unless it is done already). POINT is one of
//                        read-old (a read from offset 0 of a file given with --file),
//                        unlink, unlinked (after it), create, write:N (the new file's write
//                        reaching byte N, after the bytes before N are stored), fsync, synced
//                        (after it) and read-new (a read from offset 0 of the new file). A
//                        test kills the caller while it waits there: a request the daemon has
//                        taken holds its caller until answered, so the answer comes after.
// Vanishing is what a pulled stick does: the mount is detached, its mount point and the label
// link are removed, and every request that still reaches this process fails with EIO. SIGUSR1
// vanishes at once. On SIGTERM/SIGINT (or when the kernel drops the mount) every stored file
// is written to the dump directory; after a vanish the process waits for SIGTERM/SIGINT
// before it exits.
#define FUSE_USE_VERSION 31

#include <fuse.h>
#include <fuse_lowlevel.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr off_t VolumeBytes = 512000;
constexpr unsigned long BlockBytes = 4096;
constexpr fsblkcnt_t VolumeBlocks = VolumeBytes / BlockBytes;

struct Faults
{
    off_t vanishAt = -1;
    bool vanishAfterSync = false;
    off_t eioFrom = -1;
    bool failFsync = false;
    bool failFsyncDir = false;
    bool refuseUnlink = false;
    off_t alterByteAt = -1;
    bool freeAfterWrite = false;
    int slowWriteMs = 0;
};

// Where --pause-at stops; "after" points stop once the request is done.
struct Pause
{
    enum class Point { None, ReadOld, Unlink, Unlinked, Create, Write, Fsync, Synced, ReadNew };
    Point point = Point::None;
    off_t at = 0; // for Write
    std::string name;
};

struct File
{
    std::string data;
    timespec mtime{};
    // The first content started from scratch after mounting: the one the faults are for.
    bool isNew = false;
    bool written = false;
    // Given with --file and not started again since: the dongle's old data file.
    bool isOld = false;
};

using FilePtr = std::shared_ptr<File>;

struct State
{
    Faults faults;
    Pause pause;
    std::map<std::string, FilePtr> files;
    // Open files hold their File, so that one unlinked while open keeps working until closed.
    std::map<uint64_t, FilePtr> handles;
    uint64_t lastHandle = 0;
    bool newFileStarted = false;
    bool anyWrite = false;
    bool vanishOnSync = false;
    bool fsyncFailed = false;
    bool syncVanished = false;
    timespec mountTime{};
    std::string dumpDir;
};

State state;

// Read by the signal handlers, so kept in plain buffers.
volatile sig_atomic_t vanished = 0;
volatile sig_atomic_t stopRequested = 0;
char mountPointPath[PATH_MAX];
char labelLinkPath[PATH_MAX];
char devicePath[PATH_MAX];
fuse_session *session = nullptr;

// Async-signal-safe: also run from the SIGUSR1 handler.
void vanish()
{
    if (vanished)
        return;
    vanished = 1;
    umount2(mountPointPath, MNT_DETACH);
    // As the automounter does for a pulled stick, so that writing to the old path fails
    // instead of landing in the empty directory underneath.
    rmdir(mountPointPath);
    if (labelLinkPath[0] != '\0') {
        // Only the link to this volume's node: one pointed elsewhere meanwhile is not ours.
        char target[PATH_MAX];
        const ssize_t length = readlink(labelLinkPath, target, sizeof target - 1);
        if (length > 0) {
            target[length] = '\0';
            if (strcmp(target, devicePath) == 0)
                unlink(labelLinkPath);
        }
    }
    static const char note[] = "vanished\n";
    const ssize_t ignored = write(STDOUT_FILENO, note, sizeof note - 1);
    (void)ignored;
}

void onStopSignal(int)
{
    stopRequested = 1;
    if (session)
        fuse_session_exit(session);
}

void onVanishSignal(int) { vanish(); }

bool installHandler(int signal, void (*handler)(int))
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the blocking read on /dev/fuse must return so the loop sees the exit.
    action.sa_flags = 0;
    return sigaction(signal, &action, nullptr) == 0;
}

timespec now()
{
    timespec time{};
    clock_gettime(CLOCK_REALTIME, &time);
    return time;
}

// A name in the root directory, or empty for the root itself and for anything deeper.
std::string nameOf(const char *path)
{
    if (!path || path[0] != '/' || strchr(path + 1, '/'))
        return {};
    return path + 1;
}

bool isRoot(const char *path) { return path && strcmp(path, "/") == 0; }

FilePtr lookup(const char *path)
{
    const auto found = state.files.find(nameOf(path));
    return found == state.files.end() ? nullptr : found->second;
}

FilePtr openFile(const fuse_file_info *fi)
{
    const auto found = fi ? state.handles.find(fi->fh) : state.handles.end();
    return found == state.handles.end() ? nullptr : found->second;
}

FilePtr fileOf(const char *path, const fuse_file_info *fi)
{
    if (FilePtr file = openFile(fi))
        return file;
    return lookup(path);
}

off_t storedBytes()
{
    off_t total = 0;
    for (const auto &entry : state.files)
        total += static_cast<off_t>(entry.second->data.size());
    return total;
}

fsblkcnt_t usedBlocks()
{
    fsblkcnt_t blocks = 0;
    for (const auto &entry : state.files)
        blocks += (entry.second->data.size() + BlockBytes - 1) / BlockBytes;
    return blocks;
}

// A dongle in update mode reports itself full while it holds its data file.
bool reportsFull()
{
    return !state.files.empty() && !(state.faults.freeAfterWrite && state.anyWrite);
}

// The 512-byte units a file takes. On a volume that reports itself full, its files own every
// block there is, as on any file system with none left: a file takes what the others leave,
// so that a file system that can hold its data file again shows the room it takes.
blkcnt_t allocatedUnits(const File &file)
{
    const blkcnt_t own = static_cast<blkcnt_t>((file.data.size() + 511) / 512);
    if (!reportsFull())
        return own;
    blkcnt_t others = 0;
    for (const auto &entry : state.files) {
        if (entry.second.get() != &file)
            others += static_cast<blkcnt_t>((entry.second->data.size() + BlockBytes - 1)
                                            / BlockBytes * (BlockBytes / 512));
    }
    return std::max(own, static_cast<blkcnt_t>(VolumeBytes / 512) - others);
}

// Holds the request at the armed pause point until the test answers on stdin: 0 to go on,
// -EINTR (dropped) or -EIO (the volume vanished or the daemon is stopping) to fail it.
int pauseAt(Pause::Point point)
{
    if (state.pause.point != point)
        return 0;
    const std::string note = "paused " + state.pause.name + "\n";
    const ssize_t ignored = write(STDOUT_FILENO, note.data(), note.size());
    (void)ignored;
    std::string answer;
    while (true) {
        char c = 0;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got == 1 && c != '\n') {
            answer += c;
            continue;
        }
        if (got < 0 && errno == EINTR && !vanished && !stopRequested)
            continue;
        break;
    }
    if (vanished || stopRequested) {
        state.pause.point = Pause::Point::None;
        return -EIO;
    }
    if (answer == "again")
        return 0;
    state.pause.point = Pause::Point::None;
    // An end of input counts as "drop": whoever could answer is gone.
    return answer == "go" ? 0 : -EINTR;
}

// Content starting from nothing: the first such one after mounting is the new file.
void startContent(File &file)
{
    if (file.isNew && !file.written)
        return; // created and emptied again before any byte: still the same new file
    file.isNew = !state.newFileStarted;
    file.isOld = false;
    file.written = false;
    state.newFileStarted = true;
}

bool resizeWithin(File &file, off_t size)
{
    const off_t current = static_cast<off_t>(file.data.size());
    if (size > current && storedBytes() + (size - current) > VolumeBytes)
        return false;
    file.data.resize(static_cast<size_t>(size), '\0');
    file.mtime = now();
    return true;
}

void *fsInit(fuse_conn_info *conn, fuse_config *cfg)
{
    // Reading back must show the page cache unless the reader drops it on purpose; an mtime
    // change must not throw it away behind the reader's back.
    conn->want &= ~FUSE_CAP_AUTO_INVAL_DATA;
    // Writes go through to this process one by one, so their errors reach the writer.
    conn->want &= ~FUSE_CAP_WRITEBACK_CACHE;
    // Unlinking an open file removes it at once instead of hiding it under another name.
    cfg->hard_remove = 1;
    cfg->nullpath_ok = 1;
    return nullptr;
}

int fsGetattr(const char *path, struct stat *st, fuse_file_info *fi)
{
    if (vanished)
        return -EIO;
    memset(st, 0, sizeof *st);
    if (!openFile(fi) && isRoot(path)) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        st->st_mtim = st->st_ctim = st->st_atim = state.mountTime;
        return 0;
    }
    const FilePtr file = fileOf(path, fi);
    if (!file)
        return -ENOENT;
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(file->data.size());
    st->st_blksize = BlockBytes;
    st->st_blocks = allocatedUnits(*file);
    st->st_mtim = st->st_ctim = st->st_atim = file->mtime;
    return 0;
}

// The root is the only directory there is.
int fsReaddir(const char *, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *,
              fuse_readdir_flags)
{
    if (vanished)
        return -EIO;
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags(0));
    for (const auto &entry : state.files)
        fill(buffer, entry.first.c_str(), nullptr, 0, fuse_fill_dir_flags(0));
    return 0;
}

void attach(fuse_file_info *fi, const FilePtr &file)
{
    fi->fh = ++state.lastHandle;
    state.handles[fi->fh] = file;
    // Keeps what was written in the page cache across opens: only a read that bypasses it
    // reaches the bytes this process holds.
    fi->keep_cache = 1;
}

int fsCreate(const char *path, mode_t, fuse_file_info *fi)
{
    if (vanished)
        return -EIO;
    const std::string name = nameOf(path);
    if (name.empty())
        return -EPERM;
    if (const int paused = pauseAt(Pause::Point::Create))
        return paused;
    FilePtr &file = state.files[name];
    if (!file)
        file = std::make_shared<File>();
    file->data.clear();
    file->mtime = now();
    startContent(*file);
    attach(fi, file);
    return 0;
}

int fsOpen(const char *path, fuse_file_info *fi)
{
    if (vanished)
        return -EIO;
    const FilePtr file = lookup(path);
    if (!file)
        return -ENOENT;
    if (fi->flags & O_TRUNC) {
        file->data.clear();
        file->mtime = now();
        startContent(*file);
    }
    attach(fi, file);
    return 0;
}

int fsTruncate(const char *path, off_t size, fuse_file_info *fi)
{
    if (vanished)
        return -EIO;
    const FilePtr file = fileOf(path, fi);
    if (!file)
        return -ENOENT;
    if (!resizeWithin(*file, size))
        return -ENOSPC;
    if (size == 0)
        startContent(*file);
    return 0;
}

int fsRead(const char *, char *buffer, size_t size, off_t offset, fuse_file_info *fi)
{
    if (vanished)
        return -EIO;
    const FilePtr held = openFile(fi);
    if (!held)
        return -EBADF;
    const File &file = *held;
    if (offset == 0 && (file.isOld || file.isNew)) {
        if (const int paused = pauseAt(file.isOld ? Pause::Point::ReadOld
                                                  : Pause::Point::ReadNew))
            return paused;
    }
    if (offset >= static_cast<off_t>(file.data.size()))
        return 0;
    const size_t count = std::min(size, file.data.size() - static_cast<size_t>(offset));
    memcpy(buffer, file.data.data() + offset, count);
    return static_cast<int>(count);
}

// The number of bytes from offset that may be stored before a fault at limit; -1 for none.
off_t allowedBefore(off_t limit, off_t offset, size_t size)
{
    if (limit < 0 || offset + static_cast<off_t>(size) <= limit)
        return -1;
    return std::max<off_t>(0, limit - offset);
}

// Stores one write's bytes, with the faults that hit the new file.
int store(File &file, const char *buffer, size_t size, off_t offset)
{
    const Faults &faults = state.faults;

    size_t count = size;
    int error = 0;
    bool vanishNow = false;
    if (file.isNew) {
        const off_t beforeVanish = allowedBefore(faults.vanishAt, offset, size);
        if (beforeVanish >= 0) {
            count = static_cast<size_t>(beforeVanish);
            error = EIO;
            vanishNow = true;
        }
        const off_t beforeEio = allowedBefore(faults.eioFrom, offset, size);
        if (beforeEio >= 0) {
            count = std::min(count, static_cast<size_t>(beforeEio));
            error = EIO;
        }
    }
    const off_t end = offset + static_cast<off_t>(count);
    const off_t grows = std::max<off_t>(0, end - static_cast<off_t>(file.data.size()));
    const off_t room = VolumeBytes - storedBytes();
    if (grows > room) {
        // Stop where the volume is full; a write starting beyond that stores nothing.
        const off_t fits = static_cast<off_t>(file.data.size()) + room - offset;
        count = static_cast<size_t>(std::max<off_t>(0, fits));
        if (!error)
            error = ENOSPC;
    }

    if (count > 0) {
        const size_t from = static_cast<size_t>(offset);
        if (file.data.size() < from + count)
            file.data.resize(from + count, '\0');
        memcpy(&file.data[from], buffer, count);
        if (file.isNew && faults.alterByteAt >= offset
            && faults.alterByteAt < offset + static_cast<off_t>(count)) {
            file.data[static_cast<size_t>(faults.alterByteAt)] ^= char(0xFF);
        }
        file.mtime = now();
        file.written = true;
        state.anyWrite = true;
    }
    // Every byte up to the vanishing point is in: the sync that should confirm them fails.
    if (file.isNew && !vanishNow && faults.vanishAt > 0
        && static_cast<off_t>(file.data.size()) == faults.vanishAt) {
        state.vanishOnSync = true;
    }
    if (vanishNow)
        vanish();
    // The kernel hands a short count on to the writer; a write storing nothing fails instead.
    if (count > 0)
        return static_cast<int>(count);
    return error ? -error : 0;
}

int fsWrite(const char *, const char *buffer, size_t size, off_t offset, fuse_file_info *fi)
{
    if (state.faults.slowWriteMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(state.faults.slowWriteMs));
    if (vanished)
        return -EIO;
    const FilePtr held = openFile(fi);
    if (!held)
        return -EBADF;
    File &file = *held;
    const off_t at = state.pause.at;
    if (state.pause.point != Pause::Point::Write || !file.isNew || at < offset
        || at >= offset + static_cast<off_t>(size)) {
        return store(file, buffer, size, offset);
    }
    // The bytes before the pause point are on the volume while the request waits there.
    int stored = 0;
    if (at > offset) {
        stored = store(file, buffer, static_cast<size_t>(at - offset), offset);
        if (stored != at - offset)
            return stored;
    }
    if (const int paused = pauseAt(Pause::Point::Write))
        return stored > 0 ? stored : paused;
    const int rest = store(file, buffer + stored, size - static_cast<size_t>(stored),
                           offset + stored);
    return rest < 0 ? (stored > 0 ? stored : rest) : stored + rest;
}

int vanishIfArmed(const FilePtr &file)
{
    if (file && file->isNew && state.vanishOnSync) {
        state.vanishOnSync = false;
        vanish();
        return -EIO;
    }
    return 0;
}

int fsFlush(const char *, fuse_file_info *fi)
{
    if (vanished)
        return -EIO;
    return vanishIfArmed(openFile(fi));
}

int fsFsync(const char *, int, fuse_file_info *fi)
{
    if (vanished)
        return -EIO;
    if (const int paused = pauseAt(Pause::Point::Fsync))
        return paused;
    const FilePtr file = openFile(fi);
    if (const int error = vanishIfArmed(file))
        return error;
    if (!file || !file->isNew)
        return 0;
    if (state.faults.failFsync && !state.fsyncFailed) {
        state.fsyncFailed = true;
        return -EIO;
    }
    if (state.faults.vanishAfterSync && !state.syncVanished) {
        state.syncVanished = true;
        vanish(); // the caller still sees its sync succeed
    }
    // Synced: what comes of the answer no longer matters to the data.
    pauseAt(Pause::Point::Synced);
    return 0;
}

int fsRelease(const char *, fuse_file_info *fi)
{
    state.handles.erase(fi->fh);
    return vanished ? -EIO : 0;
}

int fsUnlink(const char *path)
{
    if (vanished)
        return -EIO;
    if (state.faults.refuseUnlink)
        return -EPERM;
    if (const int paused = pauseAt(Pause::Point::Unlink))
        return paused;
    if (!state.files.erase(nameOf(path)))
        return -ENOENT;
    // Removed: what comes of the answer no longer matters to the volume.
    pauseAt(Pause::Point::Unlinked);
    return 0;
}

// A hard link is one more name for the same File.
int fsLink(const char *from, const char *to)
{
    if (vanished)
        return -EIO;
    const auto found = state.files.find(nameOf(from));
    if (found == state.files.end())
        return -ENOENT;
    if (state.files.count(nameOf(to)))
        return -EEXIST;
    state.files[nameOf(to)] = found->second;
    return 0;
}

int fsRename(const char *from, const char *to, unsigned int flags)
{
    if (vanished)
        return -EIO;
    if (flags & ~static_cast<unsigned int>(RENAME_NOREPLACE))
        return -EINVAL;
    const auto found = state.files.find(nameOf(from));
    if (found == state.files.end())
        return -ENOENT;
    if ((flags & RENAME_NOREPLACE) && state.files.count(nameOf(to)))
        return -EEXIST;
    const FilePtr file = found->second;
    state.files.erase(found);
    state.files[nameOf(to)] = file;
    return 0;
}

int fsFsyncdir(const char *, int, fuse_file_info *)
{
    if (vanished || state.faults.failFsyncDir)
        return -EIO;
    return 0;
}

int fsStatfs(const char *, struct statvfs *st)
{
    if (vanished)
        return -EIO;
    memset(st, 0, sizeof *st);
    st->f_bsize = BlockBytes;
    st->f_frsize = BlockBytes;
    st->f_blocks = VolumeBlocks;
    fsblkcnt_t available = reportsFull() ? 0 : VolumeBlocks;
    if (state.faults.freeAfterWrite && state.anyWrite)
        available = VolumeBlocks - std::min(VolumeBlocks, usedBlocks());
    st->f_bfree = available;
    st->f_bavail = available;
    st->f_files = 16;
    st->f_ffree = 16 - std::min<fsfilcnt_t>(16, state.files.size());
    st->f_namemax = 255;
    return 0;
}

int fsChmod(const char *, mode_t, fuse_file_info *) { return vanished ? -EIO : 0; }

int fsUtimens(const char *, const timespec[2], fuse_file_info *)
{
    return vanished ? -EIO : 0;
}

fuse_operations operations()
{
    fuse_operations ops;
    memset(&ops, 0, sizeof ops);
    ops.init = fsInit;
    ops.getattr = fsGetattr;
    ops.readdir = fsReaddir;
    ops.create = fsCreate;
    ops.open = fsOpen;
    ops.truncate = fsTruncate;
    ops.read = fsRead;
    ops.write = fsWrite;
    ops.flush = fsFlush;
    ops.fsync = fsFsync;
    ops.release = fsRelease;
    ops.unlink = fsUnlink;
    ops.link = fsLink;
    ops.rename = fsRename;
    ops.fsyncdir = fsFsyncdir;
    ops.statfs = fsStatfs;
    ops.chmod = fsChmod;
    ops.utimens = fsUtimens;
    return ops;
}

bool dumpFiles()
{
    if (state.dumpDir.empty())
        return true;
    bool ok = true;
    for (const auto &entry : state.files) {
        const std::string path = state.dumpDir + '/' + entry.first;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::string &data = entry.second->data;
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.close();
        if (!out) {
            fprintf(stderr, "flashmate-faultyfs: cannot write %s\n", path.c_str());
            ok = false;
        }
    }
    return ok;
}

bool loadFile(const std::string &argument)
{
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    if (equals == std::string::npos || name.empty() || name.find('/') != std::string::npos) {
        fprintf(stderr, "flashmate-faultyfs: --file needs NAME=HOSTPATH, got %s\n",
                argument.c_str());
        return false;
    }
    std::ifstream in(argument.substr(equals + 1), std::ios::binary);
    if (!in) {
        fprintf(stderr, "flashmate-faultyfs: cannot read %s\n", argument.c_str() + equals + 1);
        return false;
    }
    auto file = std::make_shared<File>();
    file->data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    file->mtime = now();
    file->isOld = true;
    state.files[name] = file;
    if (storedBytes() > VolumeBytes) {
        fprintf(stderr, "flashmate-faultyfs: files exceed %lld bytes\n",
                static_cast<long long>(VolumeBytes));
        return false;
    }
    return true;
}

bool copyPath(char (&target)[PATH_MAX], const char *value)
{
    if (strlen(value) >= sizeof target)
        return false;
    strcpy(target, value);
    return true;
}

bool toNumber(const char *text, long long *value)
{
    char *end = nullptr;
    errno = 0;
    *value = strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && *value >= 0;
}

bool parsePausePoint(const std::string &name)
{
    using Point = Pause::Point;
    static const std::map<std::string, Point> points = {
        {"read-old", Point::ReadOld}, {"unlink", Point::Unlink}, {"unlinked", Point::Unlinked},
        {"create", Point::Create},    {"fsync", Point::Fsync},   {"synced", Point::Synced},
        {"read-new", Point::ReadNew}};
    Pause &pause = state.pause;
    pause.name = name;
    const auto found = points.find(name);
    long long at = 0;
    if (found != points.end()) {
        pause.point = found->second;
    } else if (name.compare(0, 6, "write:") == 0 && toNumber(name.c_str() + 6, &at)) {
        pause.point = Point::Write;
        pause.at = static_cast<off_t>(at);
    } else {
        fprintf(stderr, "flashmate-faultyfs: unknown pause point %s\n", name.c_str());
        return false;
    }
    return true;
}

// Takes this program's own options out of argv; the rest goes to libfuse.
bool parseOwnOptions(int argc, char **argv, std::vector<char *> *fuseArgs)
{
    Faults &faults = state.faults;
    fuseArgs->push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const auto valueFlags = {"--device",   "--label-link", "--dump-dir",   "--file",
                                 "--vanish-at", "--eio-from",  "--alter-byte", "--slow-write",
                                 "--pause-at"};
        const bool takesValue = std::find(valueFlags.begin(), valueFlags.end(), option)
                                != valueFlags.end();
        if (takesValue && i + 1 >= argc) {
            fprintf(stderr, "flashmate-faultyfs: %s needs a value\n", option.c_str());
            return false;
        }
        const char *value = takesValue ? argv[++i] : nullptr;
        long long number = 0;
        if (takesValue && (option == "--vanish-at" || option == "--eio-from"
                           || option == "--alter-byte" || option == "--slow-write")
            && !toNumber(value, &number)) {
            fprintf(stderr, "flashmate-faultyfs: %s needs a number, got %s\n", option.c_str(),
                    value);
            return false;
        }
        if (option == "--device") {
            if (!copyPath(devicePath, value))
                return false;
        } else if (option == "--label-link") {
            if (!copyPath(labelLinkPath, value))
                return false;
        } else if (option == "--dump-dir") {
            state.dumpDir = value;
        } else if (option == "--file") {
            if (!loadFile(value))
                return false;
        } else if (option == "--vanish-at") {
            faults.vanishAt = number;
        } else if (option == "--eio-from") {
            faults.eioFrom = number;
        } else if (option == "--alter-byte") {
            faults.alterByteAt = number;
        } else if (option == "--slow-write") {
            faults.slowWriteMs = static_cast<int>(std::min<long long>(number, INT_MAX));
        } else if (option == "--pause-at") {
            if (!parsePausePoint(value))
                return false;
        } else if (option == "--vanish-after-sync") {
            faults.vanishAfterSync = true;
        } else if (option == "--fail-fsync") {
            faults.failFsync = true;
        } else if (option == "--fail-fsyncdir") {
            faults.failFsyncDir = true;
        } else if (option == "--refuse-unlink") {
            faults.refuseUnlink = true;
        } else if (option == "--free-after-write") {
            faults.freeAfterWrite = true;
        } else {
            fuseArgs->push_back(argv[i]);
        }
    }
    if (devicePath[0] != '/') {
        // QStorageInfo only resolves labels of mounts whose source is a device path.
        fprintf(stderr, "flashmate-faultyfs: --device /dev/NODE is required\n");
        return false;
    }
    return true;
}

void waitForStopSignal()
{
    sigset_t stops;
    sigset_t previous;
    sigemptyset(&stops);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stops, signal);
    sigprocmask(SIG_BLOCK, &stops, &previous);
    while (!stopRequested)
        sigsuspend(&previous);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    // A test process that dies must not leave this mount behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1)
        return 1;

    state.mountTime = now();
    std::vector<char *> arguments;
    if (!parseOwnOptions(argc, argv, &arguments))
        return 2;
    std::string fsname = std::string("fsname=") + devicePath;
    arguments.push_back(const_cast<char *>("-o"));
    arguments.push_back(&fsname[0]);

    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(arguments.size()), arguments.data());
    fuse_cmdline_opts options;
    memset(&options, 0, sizeof options);
    if (fuse_parse_cmdline(&args, &options) != 0)
        return 2;
    // Always in the foreground and single-threaded (-f -s): faults happen in request order.
    if (!options.mountpoint || !copyPath(mountPointPath, options.mountpoint)) {
        fprintf(stderr, "flashmate-faultyfs: no usable mount point given\n");
        fuse_opt_free_args(&args);
        free(options.mountpoint);
        return 2;
    }

    const fuse_operations ops = operations();
    fuse *fs = fuse_new(&args, &ops, sizeof ops, nullptr);
    int result = 1;
    if (fs && fuse_mount(fs, mountPointPath) == 0) {
        session = fuse_get_session(fs);
        bool handled = true;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            handled = installHandler(signal, onStopSignal) && handled;
        handled = installHandler(SIGUSR1, onVanishSignal) && handled;
        std::signal(SIGPIPE, SIG_IGN);
        if (handled) {
            result = fuse_loop(fs) == 0 ? 0 : 1;
        } else {
            fprintf(stderr, "flashmate-faultyfs: cannot install signal handlers\n");
        }
        // Also after a vanish: it closes /dev/fuse, which fails what is still open there (the
        // unmount itself finds nothing left to do then).
        fuse_unmount(fs);
        if (!dumpFiles())
            result = 1;
        // After a vanish the owner stops this process when it is done with the volume, as it
        // does otherwise; leaving on its own would look like a crash.
        if (vanished)
            waitForStopSignal();
        session = nullptr;
    }
    if (fs)
        fuse_destroy(fs);
    fuse_opt_free_args(&args);
    free(options.mountpoint);
    return result;
}
