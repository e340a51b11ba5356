#!/usr/bin/env bash
# Simulates a dongle in update mode for trying Flashmate by hand: a 512000-byte ext2 volume
# on a loop device, labelled and linked under /dev/disk/by-label like a real USB stick, with a
# /firmware.brv data file that fills the volume. Once the firmware file has been replaced,
# the "dongle" reboots after a delay: the volume disappears and the script ends.
set -euo pipefail

readonly IMAGE_BYTES=512000
readonly HEADER_BYTES=371
readonly POLL_SECONDS=0.2
readonly BY_LABEL_DIR=/dev/disk/by-label

label=RAREZERUVAZ
mount_point=
article=ART-0001
version=1.05
serial=SN-DEMO-0001
vin=WVWZZZ1JZXW000001
reboot_delay=3
separate_filler=0

usage() {
    cat <<EOF
Usage: $(basename "$0") [options]   (run as root)

Creates a simulated dongle volume ($IMAGE_BYTES bytes, ext2 on a loop device) with a
/firmware.brv data file, waits until that file is replaced, then "reboots" the dongle
after a delay: unmounts and removes the volume and exits. Ctrl-C or SIGTERM cleans up
as well (a shell script's background job ignores SIGINT; use SIGTERM there).

Options:
  -l LABEL    volume label (default: $label)
  -m DIR      mount point (default: a new temporary directory)
  -a ARTICLE  article number in the header (default: $article)
  -v VERSION  firmware version MAJOR.MINOR in the header (default: $version)
  -s SERIAL   serial number in the header (default: $serial)
  -n VIN      vehicle identification number in the header (default: $vin)
  -d SECONDS  reboot delay after the firmware file was replaced (default: $reboot_delay)
  -f          leave firmware.brv at header size and fill the volume with /filler.bin,
              so that even replacing the firmware file finds no space
  -h          show this help
EOF
}

die() {
    echo "simulate-dongle: $*" >&2
    exit 1
}

say() {
    echo "simulate-dongle: $*"
}

while getopts ":l:m:a:v:s:n:d:fh" option; do
    case $option in
        l) label=$OPTARG ;;
        m) mount_point=$OPTARG ;;
        a) article=$OPTARG ;;
        v) version=$OPTARG ;;
        s) serial=$OPTARG ;;
        n) vin=$OPTARG ;;
        d) reboot_delay=$OPTARG ;;
        f) separate_filler=1 ;;
        h) usage; exit 0 ;;
        :) usage >&2; die "option -$OPTARG needs a value" ;;
        *) usage >&2; die "unknown option -$OPTARG" ;;
    esac
done
shift $((OPTIND - 1))
[[ $# -eq 0 ]] || { usage >&2; die "unexpected argument: $1"; }

[[ $(id -u) -eq 0 ]] || die "must be run as root (it attaches and mounts a loop device)"
[[ -e /dev/loop-control ]] || die "no loop device support (/dev/loop-control missing)"
for tool in mkfs.ext2 losetup mount umount mountpoint python3 stat md5sum; do
    command -v "$tool" >/dev/null || die "$tool not found"
done

# ext2 keeps at most 16 bytes of label; '/' could not be a link name.
[[ -n $label && ${#label} -le 16 && $label != */* ]] ||
    die "label must be 1..16 characters, no '/'"
[[ $version =~ ^([0-9]+)\.([0-9]+)$ ]] || die "version must look like 1.05"
version_major=$((10#${BASH_REMATCH[1]}))
version_minor=$((10#${BASH_REMATCH[2]}))
((version_major <= 255 && version_minor <= 255)) || die "version parts must be 0..255"
[[ $reboot_delay =~ ^([0-9]+)(\.([0-9]{1,6}))?$ ]] ||
    die "reboot delay must be a number of seconds (up to 6 decimals)"
fraction=${BASH_REMATCH[3]}000000
reboot_delay_us=$((10#${BASH_REMATCH[1]} * 1000000 + 10#${fraction:0:6}))

# State for cleanup: only what this run made is undone.
work_dir=
device=
mounted=0
made_mount_point=0
made_link=
made_dirs=()

cleanup() {
    local status=$?
    trap - EXIT INT TERM
    set +e
    if ((mounted)) && mountpoint -q "$mount_point"; then
        sync
        if ! umount "$mount_point" 2>/dev/null; then
            say "volume busy, detaching it lazily"
            umount -l "$mount_point"
        fi
    fi
    mounted=0
    if [[ -n $made_link && -L $made_link && $(readlink "$made_link") == "$device" ]]; then
        rm -f "$made_link"
    fi
    made_link=
    local i
    for ((i = ${#made_dirs[@]} - 1; i >= 0; i--)); do
        rmdir "${made_dirs[i]}" 2>/dev/null
    done
    made_dirs=()
    [[ -n $device ]] && losetup -d "$device"
    device=
    ((made_mount_point)) && rmdir "$mount_point" 2>/dev/null
    made_mount_point=0
    if [[ -n $work_dir ]]; then
        # Never recurse into a volume that is somehow still mounted.
        if mountpoint -q "$work_dir/mnt" 2>/dev/null; then
            say "$work_dir/mnt is still mounted; leaving $work_dir in place"
        else
            rm -rf "$work_dir"
            say "cleaned up"
        fi
    fi
    work_dir=
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

work_dir=$(mktemp -d /tmp/simulate-dongle.XXXXXX)
image=$work_dir/dongle.img

link=$BY_LABEL_DIR/$label
if [[ -e $link || -L $link ]]; then
    die "$link exists already (-> $(readlink "$link")): another volume with this label is present"
fi

if [[ -z $mount_point ]]; then
    mount_point=$work_dir/mnt
fi
if [[ -e $mount_point ]]; then
    [[ -d $mount_point ]] || die "$mount_point is not a directory"
    ! mountpoint -q "$mount_point" || die "$mount_point is in use as a mount point"
    [[ -z $(ls -A "$mount_point") ]] || die "$mount_point is not empty"
else
    mkdir -p "$mount_point"
    [[ $mount_point == "$work_dir"/* ]] || made_mount_point=1
fi
mount_point=$(cd "$mount_point" && pwd -P)

truncate -s "$IMAGE_BYTES" "$image"
mkfs.ext2 -q -b 1024 -m 0 -L "$label" "$image" </dev/null
device=$(losetup -f --show "$image")
# minixdf: statvfs then counts every block of the image, so the total is exactly 512000.
mount -t ext2 -o minixdf "$device" "$mount_point"
mounted=1

firmware=$mount_point/firmware.brv
python3 - "$firmware" "$HEADER_BYTES" "$serial" "$vin" "$article" \
    "$version_major" "$version_minor" <<'EOF'
import struct
import sys

path, size, serial, vin, article = sys.argv[1], int(sys.argv[2]), *sys.argv[3:6]
major, minor = int(sys.argv[6]), int(sys.argv[7])
header = bytearray(size)


def text(offset, span, value, name):
    data = value.encode("ascii")
    if len(data) >= span:
        sys.exit(f"simulate-dongle: {name} must be shorter than {span} characters")
    header[offset:offset + len(data)] = data  # the rest of the span stays NUL


header[18] = 1  # locked
struct.pack_into("<III", header, 20, 1, 0xABCD, 0)  # state flags
text(32, 128, serial, "serial number")
text(160, 20, vin, "VIN")
text(180, 32, "PN-DEMO-0001", "part number 1")
struct.pack_into("<HH", header, 212, 0x0102, 0x0304)
text(216, 128, "PN-DEMO-0002", "part number 2")
struct.pack_into("<HH", header, 344, 0x0506, 0x0708)
header[349] = minor
header[350] = major
text(351, 20, article, "article number")
with open(path, "wb") as out:
    out.write(header)
EOF

# Fill the volume the way the dongle's own data file does; writing stops at "no space left".
if ((separate_filler)); then
    fill_target=$mount_point/filler.bin
else
    fill_target=$firmware
fi
dd if=/dev/zero of="$fill_target" bs=1024 oflag=append conv=notrunc status=none \
    2>/dev/null || true
sync
available=$(stat -f -c '%a' "$mount_point")
((available == 0)) || die "volume still has $available free blocks after filling"

# The label is what identifies the dongle, so it shows only once the content is complete.
for dir in /dev/disk "$BY_LABEL_DIR"; do
    if [[ ! -d $dir ]]; then
        mkdir "$dir"
        made_dirs+=("$dir")
    fi
done
ln -s "$device" "$link"
made_link=$link

say "dongle volume '$label' ($IMAGE_BYTES bytes) on $device mounted at $mount_point"
say "label link $link -> $device"
say "firmware.brv: $(stat -c %s "$firmware") bytes, version $version_major.$(printf %02d \
"$version_minor"), article $article, serial $serial"
say "waiting for $firmware to be replaced (Ctrl-C to stop)"

# Inode and mtime miss a rewrite within the same second into a reused inode (ext2 keeps
# whole seconds here), so the content's checksum is part of the signature.
signature() {
    if [[ -f $firmware ]]; then
        echo "$(stat -c '%i:%s:%Y' "$firmware" 2>/dev/null):$(md5sum <"$firmware" 2>/dev/null)"
    fi
}

original=$(signature)
last=$original
replaced_at=
while true; do
    if ! mountpoint -q "$mount_point"; then
        mounted=0
        say "volume was unmounted by someone else; stopping"
        exit 0
    fi
    current=$(signature)
    now=${EPOCHREALTIME/[.,]/}
    if [[ $current != "$last" ]]; then
        if [[ -z $current ]]; then
            say "firmware.brv removed"
        else
            say "firmware.brv written ($(stat -c %s "$firmware" 2>/dev/null || echo ?) bytes)"
        fi
        last=$current
        # The delay counts from the last change, so a slow writer is not cut off.
        replaced_at=$now
    fi
    if [[ -n $replaced_at && -n $current && $current != "$original" ]] &&
        ((now - replaced_at >= reboot_delay_us)); then
        say "firmware replaced; rebooting: removing the volume"
        exit 0
    fi
    sleep "$POLL_SECONDS"
done
