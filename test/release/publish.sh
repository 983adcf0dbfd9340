#!/usr/bin/env bash
# The published release as its users check it, on copies of the release that
# the package, aarch64 and riscv64 workflows packed into DIST, signed by a
# throwaway key of this test's own: gpgv and sqv verify SHA256SUMS.asc and the
# source tarball's signature, and uscan does from a debian/watch written as
# docs/PUBLISHING.md words it; dnf installs, upgrades and removes from the dnf
# repository in an empty root; the image's index lists the three platforms,
# each of which umoci unpacks to the program alone, which answers --version;
# two builds of the image are the same bytes, and without a key the packed
# artifacts are. Each tampering (a byte of SHA256SUMS, of the tarball, of an
# RPM, of repomd.xml; a signature by another key) is refused by the tool's own
# check, with nothing installed.
#     VANDRIL_SOURCE_DIR=SOURCE_DIR VANDRIL_DIST=DIST publish.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
# shellcheck source=test/release/publish-lib.sh
. "$(dirname "$0")/publish-lib.sh"
source_dir=$(realpath "$(need VANDRIL_SOURCE_DIR)")
dist=$(realpath "$(need VANDRIL_DIST)")
publish=$source_dir/scripts/publish
for tool in gpg gpg-agent gpgv sqv jq umoci dnf rpm rpmbuild rpmkeys rpm2cpio cpio createrepo_c reprepro uscan \
	python3 qemu-aarch64 qemu-riscv64; do
	command -v "$tool" >/dev/null || skip "$tool is not installed: the published release was not checked"
done
server=
stop_server() { [[ -z $server ]] || kill "$server" 2>/dev/null || true; }
before_removal=stop_server
scratch
export HOME=$work/no-home TMPDIR=$work/tmp
mkdir "$TMPDIR"
unset VANDRIL_SIGNING_KEY VANDRIL_PUBLISH_URL
key=$(make_key release)
other=$(make_key other)
failures=0
fail() {
	echo "FAIL: $*"
	failures=$((failures + 1))
}
# Runs the command after $1 and $2, which must fail with the message $2 among
# its output; $1 names the case.
refused() {
	local name=$1 message=$2 status=0
	shift 2
	"$@" >"$work/refused.log" 2>&1 || status=$?
	if ((status == 0)); then
		fail "$name: accepted"
	elif ! grep -F -e "$message" "$work/refused.log" >/dev/null; then
		fail "$name: refused, but not with \"$message\": $(tail -n 3 "$work/refused.log")"
	else
		echo "ok: $name: refused: $(grep -F -m 1 -e "$message" "$work/refused.log")"
	fi
}
version=$(dpkg-deb --field "$dist"/vandril_*_amd64.deb Version)
image=vandril-$version-image.oci.tar

# Without a key: the packed artifacts, byte for byte; the image, twice, from
# two folders, the same bytes.
for n in 1 2; do
	copy_release "$dist" "$work/unsigned $n"
	bash "$publish" "$work/unsigned $n" >/dev/null
done
while read -r name; do
	cmp -s "$dist/$name" "$work/unsigned 1/$name" || fail "without a key, $name is not the packed one"
done < <(packed_files "$dist")
cmp -s "$work/unsigned 1/$image" "$work/unsigned 2/$image" || fail "two builds of the image differ"
echo "ok: without a key the packed files are unchanged, and two images are $(stat -c %s "$work/unsigned 1/$image") identical bytes"

# The signed release on a host, here a folder that file:// addresses reach.
host=$work/host/vandril
url=file://${host// /%20}
copy_release "$dist" "$host"
# Under this test's umask 077 the folder is 0700, and the address is given with
# a trailing slash, as a releaser may type it.
VANDRIL_SIGNING_KEY=$key VANDRIL_PUBLISH_URL=$url/ bash "$publish" "$host" >/dev/null
keyring=$host/apt/vandril-archive-keyring.gpg
unreadable=$(find "$host" \( \( -type d ! -perm -o=rx \) -o \( ! -type d ! -perm -o=r \) \) -printf '%p %m\n')
[[ -z $unreadable ]] || fail "under umask 077 these published paths are not readable by all: $unreadable"
naming=$(cd "$host" && grep -r -a -l -F -e "$url/" . | LC_ALL=C sort | tr '\n' ' ')
[[ $naming == "./apt/vandril.sources ./rpm/vandril.repo ./$image " ]] || fail "the files that name the address are: $naming"
doubled=$(grep -r -a -l -F -e "$url//" "$host") || true
[[ -z $doubled ]] || fail "the address's trailing slash doubled a slash in: $doubled"
echo "ok: signed under umask 077, every published path is readable by all; the address's slash is not doubled"
for signed in SHA256SUMS "vandril-$version.tar.gz"; do
	gpgv --keyring "$keyring" "$host/$signed.asc" "$host/$signed" 2>/dev/null || fail "gpgv rejects $signed.asc"
	sqv --keyring "$host/vandril-signing-key.asc" "$host/$signed.asc" "$host/$signed" >/dev/null ||
		fail "sqv rejects $signed.asc"
done
(cd "$host" && sha256sum --check --strict --quiet SHA256SUMS) || fail "sha256sum -c rejects the signed SHA256SUMS"
mkdir "$work/rpmdb"
rpmkeys --dbpath "$work/rpmdb" --import "$host/rpm/RPM-GPG-KEY-vandril"
for rpm in "$host"/*.rpm; do
	rpmkeys --dbpath "$work/rpmdb" --checksig "$rpm" >/dev/null || fail "rpm rejects the signature of ${rpm##*/}"
done
echo "ok: gpgv and sqv verify SHA256SUMS.asc and the source tarball's signature; rpm each RPM's"
forged=$work/forged
mkdir "$forged"
cp "$host/SHA256SUMS" "$host/SHA256SUMS.asc" "$host/vandril-$version.tar.gz" "$host/vandril-$version.tar.gz.asc" "$forged/"
# The first hash's first digit, made another whatever it is.
sed -i '1s/^0/1/;t;1s/^./0/' "$forged/SHA256SUMS"
cmp -s "$host/SHA256SUMS" "$forged/SHA256SUMS" && fail "the forged SHA256SUMS is the signed one"
refused "gpgv, a byte of SHA256SUMS" "BAD signature" gpgv --keyring "$keyring" "$forged/SHA256SUMS.asc" "$forged/SHA256SUMS"
printf '\0' | dd of="$forged/vandril-$version.tar.gz" bs=1 seek=100 conv=notrunc status=none
refused "sqv, a byte of the source tarball" "manipulated" sqv --keyring "$host/vandril-signing-key.asc" \
	"$forged/vandril-$version.tar.gz.asc" "$forged/vandril-$version.tar.gz"
gpg --batch --yes --armor --local-user "$other!" --detach-sign --output "$forged/SHA256SUMS.asc" "$host/SHA256SUMS"
refused "gpgv, SHA256SUMS signed by another key" "No public key" \
	gpgv --keyring "$keyring" "$forged/SHA256SUMS.asc" "$host/SHA256SUMS"

# uscan, as a Debian package of vandril would run it, from a debian/watch in
# docs/PUBLISHING.md's words with the host's address in place of the example.
# uscan reads no file:// address, so a local HTTP server serves the folder.
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$host" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 50); do
	port=$(sed -n 's/^Serving HTTP on .* port \([0-9]*\) .*/\1/p' "$work/server.log")
	[[ -z $port ]] || break
	sleep 0.1
done
[[ -n $port ]] || fail "the HTTP server did not start: $(cat "$work/server.log")"
watch=$(awk '/^    version=4$/ { inside = 1 } inside && /^$/ { exit } inside { sub(/^    /, ""); print }' \
	"$source_dir/docs/PUBLISHING.md")
[[ $watch == *https://downloads.example.invalid/vandril/* ]] || fail "docs/PUBLISHING.md gives no watch file: $watch"
uscan_check() {
	local package=$work/uscan-$1/vandril
	mkdir -p "$package/debian/upstream"
	printf 'vandril (%s-1) unstable; urgency=medium\n\n  * Release.\n\n -- t <t@x.invalid>  Fri, 01 Jan 2027 00:00:00 +0000\n' \
		"$version" >"$package/debian/changelog"
	printf '%s\n' "${watch//https:\/\/downloads.example.invalid\/vandril/http://127.0.0.1:$port}" >"$package/debian/watch"
	cp "$host/vandril-signing-key.asc" "$package/debian/upstream/signing-key.asc"
	(cd "$package" && uscan --verbose --download-current-version --destdir ..)
}
if uscan_check good >"$work/uscan.log" 2>&1 && [[ -f $work/uscan-good/vandril_$version.orig.tar.gz ]]; then
	echo "ok: uscan: $(grep -F -m 1 'Good signature' "$work/uscan.log")"
else
	fail "uscan does not fetch and verify the tarball: $(tail -n 5 "$work/uscan.log")"
fi
cp "$host/vandril-$version.tar.gz" "$work/tarball"
printf '\0' | dd of="$host/vandril-$version.tar.gz" bs=1 seek=100 conv=notrunc status=none
refused "uscan, a byte of the source tarball" "BAD signature" uscan_check bad
cp "$work/tarball" "$host/vandril-$version.tar.gz"
kill "$server"
wait "$server" 2>/dev/null || true
server=

# dnf, into empty roots, with the .repo file as published.
mkdir "$work/repos"
cp "$host/rpm/vandril.repo" "$work/repos/"
dnf_in() {
	local root=$1
	shift
	dnf --assumeyes --installroot="$root" --setopt=reposdir="$work/repos" --setopt=install_weak_deps=False \
		--releasever=1 --forcearch=x86_64 "$@"
}
installed() {
	if rpm --root "$1" -q --quiet vandril 2>/dev/null; then
		rpm --root "$1" -q --qf '%{VERSION}' vandril
	fi
}
before=$failures
root=$work/dnf-root
dnf_in "$root" install vandril >"$work/dnf.log" 2>&1 || fail "dnf install: $(tail -n 3 "$work/dnf.log")"
[[ $("$root/usr/bin/vandril" --version) == "vandril $version" ]] || fail "dnf did not install vandril $version"
newer=$version.1
newer_release "$host" "$newer" "$work/newer" "$work/newer-work"
VANDRIL_SIGNING_KEY=$key VANDRIL_PUBLISH_URL=$url bash "$publish" "$work/newer" >/dev/null
rm -rf "$host/rpm"
cp -a "$work/newer/rpm" "$host/rpm"
dnf_in "$root" --refresh upgrade vandril >"$work/dnf.log" 2>&1 || fail "dnf upgrade: $(tail -n 3 "$work/dnf.log")"
[[ $(installed "$root") == "$newer" ]] || fail "dnf upgrade left vandril $(installed "$root")"
dnf_in "$root" remove vandril >"$work/dnf.log" 2>&1 || fail "dnf remove: $(tail -n 3 "$work/dnf.log")"
[[ ! -e $root/usr/bin/vandril && -z $(installed "$root") ]] || fail "dnf remove left vandril"
((failures > before)) || echo "ok: dnf installed $version, upgraded it to $newer and removed it"
# An RPM with a byte changed, whose repository is made and signed again around
# it, so that only rpm's own signature can catch it.
tampered=$work/tampered-rpm
cp -a "$host/rpm" "$tampered"
rpm=$(find "$tampered" -name '*.x86_64.rpm')
size=$(stat -c %s "$rpm")
printf '\1' | dd of="$rpm" bs=1 seek=$((size - 20)) conv=notrunc status=none
rm -rf "$tampered/repodata"
createrepo_c --quiet "$tampered"
gpg --batch --yes --armor --local-user "$key!" --detach-sign --output "$tampered/repodata/repomd.xml.asc" \
	"$tampered/repodata/repomd.xml"
sed -i "s|^baseurl=.*|baseurl=file://${tampered// /%20}|" "$work/repos/vandril.repo"
refused "dnf, a byte of the RPM" "GPG check FAILED" dnf_in "$work/dnf-rpm" install vandril
[[ -z $(installed "$work/dnf-rpm") ]] || fail "the tampered RPM was installed"
rm -rf "$tampered"
cp -a "$host/rpm" "$tampered"
sed -i '0,/<revision>/s/<revision>/<revision>1/' "$tampered/repodata/repomd.xml"
refused "dnf, a byte of repomd.xml" "GPG signature verification error" dnf_in "$work/dnf-repomd" install vandril

[[ -z $(installed "$work/dnf-repomd") ]] || fail "vandril was installed from a tampered repomd.xml"

# Signed, then unsigned in the same folder: what the signed run wrote beside the
# release goes, and the folder holds what an unsigned run alone writes.
signed="$work/signed, then unsigned"
copy_release "$dist" "$signed"
VANDRIL_SIGNING_KEY=$key VANDRIL_PUBLISH_URL=$url bash "$publish" "$signed" >/dev/null
[[ -d $signed/apt && -f $signed/SHA256SUMS.asc ]] || fail "the signed run wrote no repository or signature"
bash "$publish" "$signed" >/dev/null
names() { (cd "$1" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort); }
[[ $(names "$signed") == "$(names "$work/unsigned 1")" ]] ||
	fail "an unsigned run after a signed one left: $(diff <(names "$work/unsigned 1") <(names "$signed") | grep '^>' | head -n 5 | tr '\n' ' ')"
((failures > 0)) || echo "ok: an unsigned run after a signed one leaves no signature, keyring or repository"

# A reader of the host that polls the repositories while releases are published
# into the folder again and again: each poll takes one folder as it is then and
# checks that its index names files that are there with the bytes it gives. A
# poll whose folder was exchanged for a newer one while it read proves nothing
# and is counted apart. A removal of the folders and moves of their entries one
# by one are seen here as a folder missing or at odds with its index; the reader
# sees the folders that the releases before and after each publish put there.
second=$work/second-release
newer_release "$dist" "$version.3" "$second" "$work/second-work"
polled=$work/polled
copy_release "$dist" "$polled"
VANDRIL_SIGNING_KEY=$key VANDRIL_PUBLISH_URL=$url bash "$publish" "$polled" >/dev/null
apt_poll() {
	cd "$1/apt" 2>/dev/null || { echo "no apt folder"; return; }
	local sum packages name hash indices
	indices=$(awk '/^SHA256:/ { inside = 1; next } /^[^ ]/ { inside = 0 }
		inside && $3 ~ /^main\/binary-[a-z0-9]+\/Packages$/ { print $1, $3 }' dists/stable/InRelease 2>/dev/null) || true
	[[ $(wc -l <<<"$indices") == 3 ]] || { echo "InRelease lists not three Packages: $indices"; return; }
	while read -r sum packages; do
		packages=dists/stable/$packages
		[[ $(sha256sum <"$packages" 2>/dev/null) == "$sum  -" ]] || { echo "$packages disagrees with InRelease"; return; }
		while read -r name hash; do
			[[ $(sha256sum <"$name" 2>/dev/null) == "$hash  -" ]] || { echo "$name disagrees with $packages"; return; }
		done < <(awk '/^Filename:/ { name = $2 } /^SHA256:/ { print name, $2 }' "$packages" 2>/dev/null)
	done <<<"$indices"
}
rpm_poll() {
	cd "$1/rpm" 2>/dev/null || { echo "no rpm folder"; return; }
	local repomd name hash
	repomd=$(cat repodata/repomd.xml 2>/dev/null) || { echo "no repomd.xml"; return; }
	[[ -n $repomd ]] || { echo "an empty repomd.xml"; return; }
	while read -r hash name; do
		[[ $(sha256sum <"$name" 2>/dev/null) == "$hash  -" ]] || { echo "$name disagrees with repomd.xml"; return; }
	done < <(sed -n -e 's|.*<checksum type="sha256">\(.*\)</checksum>.*|\1|p' \
		-e 's|.*<location href="\([^"]*\)"/>.*|\1|p' <<<"$repomd" | paste - - | awk '{ print $1, $2 }')
}
poll() {
	local folder=$1 inode fault
	inode=$(stat -c %i "$polled/$folder" 2>/dev/null) || true
	fault=$("${folder}_poll" "$polled")
	[[ -n $fault ]] || return 0
	# Exchanged while it read: the poll read the old folder, which may be going.
	[[ -n $inode && $(stat -c %i "$polled/$folder" 2>/dev/null) != "$inode" ]] && return 2
	printf '%s\n' "$fault"
	return 1
}
# The reader's checks find a published release whole, and each a byte changed
# in a file that its index names.
cp -a "$polled" "$work/torn"
for folder in apt rpm; do
	fault=$("${folder}_poll" "$polled")
	[[ -z $fault ]] || fail "the reader finds the $folder repository at rest torn: $fault"
done
printf '\1' | dd of="$(find "$work/torn/apt/pool" -name '*_arm64.deb')" bs=1 seek=100 conv=notrunc status=none
printf '\1' | dd of="$(find "$work/torn/rpm/repodata" -name '*-primary.xml*')" bs=1 seek=10 conv=notrunc status=none
for folder in apt rpm; do
	fault=$("${folder}_poll" "$work/torn")
	[[ -n $fault ]] || fail "the reader finds the $folder repository whole with a byte changed"
done
# Between two polls, which take milliseconds, the reader looks for each index
# five thousand times by the shell's own test, which takes microseconds.
reader() {
	local polls=0 void=0 looks=0 start=$SECONDS folder status index
	local -A seen=()
	while [[ ! -e $work/published ]] && ((polls < 20000 && SECONDS - start < 300)); do
		for folder in apt rpm; do
			status=0
			poll "$folder" >"$work/fault" || status=$?
			polls=$((polls + 1))
			seen[$(stat -c %i "$polled/$folder" 2>/dev/null || true)]=1
			if ((status == 2)); then
				void=$((void + 1))
			elif ((status == 1)); then
				echo "torn after $polls polls: $folder: $(cat "$work/fault")" >"$work/reader"
				return
			fi
		done
		for _ in {1..5000}; do
			for index in apt/dists/stable/InRelease rpm/repodata/repomd.xml; do
				[[ -s $polled/$index ]] || { echo "torn after $looks looks: no $index" >"$work/reader"; return; }
			done
		done
		looks=$((looks + 10000))
	done
	echo "$polls polls and $looks looks of ${#seen[@]} folders, $void polls of a folder exchanged while they read" \
		>"$work/reader"
}
reader &
reader_pid=$!
rounds=4
for round in $(seq "$rounds"); do
	from=$dist
	((round % 2 == 0)) || from=$second
	# The packed files of the next release in place of the last one's, as a
	# host's packing step leaves them; the repositories stay until published.
	find "$polled" -mindepth 1 -maxdepth 1 -type f -delete
	copy_release "$from" "$polled"
	VANDRIL_SIGNING_KEY=$key VANDRIL_PUBLISH_URL=$url bash "$publish" "$polled" >/dev/null
done
touch "$work/published"
wait "$reader_pid"
case $(cat "$work/reader") in
torn*) fail "a reader saw a repository at odds with itself: $(cat "$work/reader")" ;;
*" of "[0-3]" folders"*) fail "the reader did not see each publish's folders: $(cat "$work/reader")" ;;
*) echo "ok: $rounds releases published while a reader polled the repositories: $(cat "$work/reader")" ;;
esac

# The image: its index's platforms, each one's image unpacked by umoci.
mkdir "$work/layout"
tar -x -f "$host/$image" -C "$work/layout"
index=$(jq -r '.manifests[0].digest | sub("sha256:"; "")' "$work/layout/index.json")
platforms=$(jq -r '[.manifests[].platform | .os + "/" + .architecture] | sort | join(" ")' \
	"$work/layout/blobs/sha256/$index")
[[ $platforms == "linux/amd64 linux/arm64 linux/riscv64" ]] || fail "the image index lists $platforms"
annotations=$(jq -r '.annotations | [.["org.opencontainers.image.version"], .["org.opencontainers.image.licenses"],
	.["org.opencontainers.image.source"]] | join(" ")' "$work/layout/blobs/sha256/$index")
[[ $annotations == "$version MIT $url/vandril-$version.tar.gz" ]] || fail "the image index's annotations are $annotations"
# umoci unpacks an image by its name in the layout's index.json: each platform's
# manifest, as the image index lists it, gets its own name in a copy.
cp -a "$work/layout" "$work/platforms"
jq --slurpfile index "$work/layout/blobs/sha256/$index" \
	'.manifests = [$index[0].manifests[] | .annotations = {"org.opencontainers.image.ref.name": .platform.architecture}]' \
	"$work/layout/index.json" >"$work/platforms/index.json"
for arch in amd64 arm64 riscv64; do
	bundle=$work/bundle-$arch
	umoci unpack --rootless --image "$work/platforms:$arch" "$bundle" >/dev/null
	files=$(cd "$bundle/rootfs" && find . -mindepth 1 -printf '%P\n')
	[[ $files == vandril ]] || fail "the $arch image holds $files"
	case $arch in
	amd64) emulator=() ;;
	arm64) emulator=(qemu-aarch64) ;;
	*) emulator=(qemu-riscv64) ;;
	esac
	entry=$(jq -r '.process.args | join(" ")' "$bundle/config.json")
	[[ $("${emulator[@]}" "$bundle/rootfs$entry" --version) == "vandril $version" ]] ||
		fail "the $arch image's $entry does not answer --version"
	manifest=$(jq -r --arg arch "$arch" '.manifests[] | select(.platform.architecture == $arch) | .digest | sub("sha256:"; "")' \
		"$work/layout/blobs/sha256/$index")
	config=$(jq -r '.config.digest | sub("sha256:"; "")' "$work/layout/blobs/sha256/$manifest")
	labels=$(jq -r '.config.Labels | [.["org.opencontainers.image.title"], .["org.opencontainers.image.version"],
		.["org.opencontainers.image.licenses"], .["org.opencontainers.image.source"]] | join(" ")' \
		"$work/layout/blobs/sha256/$config")
	[[ $labels == "vandril $version MIT $url/vandril-$version.tar.gz" ]] || fail "the $arch image's labels are $labels"
	[[ $(jq -r '.os + "/" + .architecture' "$work/layout/blobs/sha256/$config") == "linux/$arch" ]] ||
		fail "the $arch image's configuration is for another platform"
done
echo "ok: the image lists $platforms; each unpacks to /vandril alone, which answers --version"
# podman, where this machine lets it start a container. Run by root, podman
# keeps a cache in /var/lib/containers whatever its --root: there it runs in a
# mount namespace of its own, with an empty /var/lib.
if command -v podman >/dev/null; then
	isolated=()
	((EUID != 0)) || isolated=(unshare --mount --propagation private bash -c 'mount -t tmpfs tmpfs /var/lib && exec "$@"' podman)
	status=0
	reply=$("${isolated[@]}" podman --root "$work/podman" --runroot "$work/podman-run" --tmpdir "$work/podman-tmp" \
		--storage-driver vfs --events-backend none \
		run --rm --network none "oci-archive:$host/$image" --version 2>"$work/podman.log") || status=$?
	if ((status == 0)) && [[ $reply == "vandril $version" ]]; then
		echo "ok: podman run of the archive answers $reply"
	elif ((status != 0)) && grep -F -e 'OCI permission denied' "$work/podman.log" >/dev/null; then
		echo "note: podman cannot start a container on this machine: $(tail -n 1 "$work/podman.log")"
	else
		fail "podman run of the archive: $reply $(tail -n 2 "$work/podman.log")"
	fi
fi
((failures == 0)) || exit 1
echo "publish: the signed release of $version verifies, installs from its dnf repository, and its image runs"
