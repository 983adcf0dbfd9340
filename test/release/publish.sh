#!/usr/bin/env bash
# The published release as its users check it, on copies of the release that
# the package, aarch64 and riscv64 workflows packed into DIST, signed by a
# throwaway key of this test's own: gpgv and sqv verify SHA256SUMS.asc and the
# source tarball's signature, and uscan does, run as a maintainer runs it from
# a debian/watch written as docs/PUBLISHING.md words it; PUBLISHING.md's lines
# that publish and that verify the files run as written; dnf installs, upgrades
# without --refresh once the .repo file's metadata_expire has passed, and
# removes, in an empty root; the image's index lists the three platforms, and
# docs/INSTALL.md's lines (dnf in a root of its own, the image by skopeo and
# umoci for each processor, by podman where it is installed) and
# docs/PUBLISHING.md's lines that make a signing key run as written; two builds
# of the image are the same bytes, and without a key the packed artifacts are.
# Each tampering (a byte of SHA256SUMS, of the tarball, of an RPM, of
# repomd.xml; a signature by another key) is refused by the tool's own check,
# with nothing installed, judged by its status and the words that Debian 12's
# or 13's tool prints. Under umask 077, every published path is readable by
# all; an unsigned run after a signed one leaves no signature, keyring or
# repository; and a reader polling the repositories while releases are
# published again never sees an index at odds with its files.
#     VANDRIL_SOURCE_DIR=SOURCE_DIR VANDRIL_DIST=DIST publish.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
# shellcheck source=test/release/publish-lib.sh
. "$(dirname "$0")/publish-lib.sh"
source_dir=$(realpath "$(need VANDRIL_SOURCE_DIR)")
dist=$(realpath "$(need VANDRIL_DIST)")
publish=$source_dir/scripts/publish
for tool in gpg gpg-agent gpgv sqv jq umoci skopeo dnf curl rpm rpmbuild rpmkeys rpm2cpio cpio createrepo_c reprepro uscan \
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
# Runs the command after $1, $2 and $3, which must fail with the status $2 and
# the message $3 among its output; $1 names the case.
refused() {
	local name=$1 expected=$2 message=$3 status=0
	shift 3
	"$@" >"$work/refused.log" 2>&1 || status=$?
	if ((status == 0)); then
		fail "$name: accepted"
	elif ((status != expected)); then
		fail "$name: refused with status $status, not $expected: $(tail -n 3 "$work/refused.log")"
	elif ! grep -F -e "$message" "$work/refused.log" >/dev/null; then
		fail "$name: refused, but not with \"$message\": $(tail -n 3 "$work/refused.log")"
	else
		echo "ok: $name: refused with status $status: $(grep -F -m 1 -e "$message" "$work/refused.log")"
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
# a trailing slash, as a releaser may type it. PUBLISHING.md's lines that
# publish, as written, with the key and that address filled in, in a folder
# where build/package/dist is the host's copy of the release: the workflows
# before them are CI's own steps, as .ci/run has them.
lines=$(document_lines "$source_dir/docs/PUBLISHING.md" 'publish lines' "$url/" "$version")
while IFS= read -r line; do
	grep -qxF -e "$line" "$source_dir/.ci/run" || fail "PUBLISHING.md's line '$line' is no step of .ci/run"
done < <(grep '^cmake --workflow ' <<<"$lines")
publishing=$(grep -v '^cmake --workflow ' <<<"$lines")
[[ $publishing == *FINGERPRINT* ]] || fail "PUBLISHING.md's lines that publish give no FINGERPRINT to fill in: $publishing"
mkdir -p "$work/releaser/build/package"
ln -s "$source_dir/scripts" "$work/releaser/scripts"
ln -s "$host" "$work/releaser/build/package/dist"
(cd "$work/releaser" && bash -c "${publishing//FINGERPRINT/$key}") >"$work/publish.log" 2>&1 ||
	{ cat "$work/publish.log" >&2; echo "PUBLISHING.md's lines that publish failed: $publishing" >&2; exit 1; }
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
# PUBLISHING.md's lines that verify the files, as written, in a folder where a
# user has downloaded SHA256SUMS, its signature, the source tarball and the
# keyring that the apt lines fetch.
mkdir "$work/verify"
cp "$host/SHA256SUMS" "$host/SHA256SUMS.asc" "$host/vandril-$version.tar.gz" "$work/verify/"
curl -fsSo "$work/verify/vandril-archive-keyring.gpg" "$url/apt/vandril-archive-keyring.gpg"
verify=$(document_lines "$source_dir/docs/PUBLISHING.md" 'verify lines' "$url" "$version")
if (cd "$work/verify" && bash -c "$verify") >"$work/verify.log" 2>&1; then
	echo "ok: PUBLISHING.md's lines verify the downloaded files as written"
else
	fail "PUBLISHING.md's lines that verify the files fail: $(tail -n 3 "$work/verify.log")"
fi
forged=$work/forged
mkdir "$forged"
cp "$host/SHA256SUMS" "$host/SHA256SUMS.asc" "$host/vandril-$version.tar.gz" "$host/vandril-$version.tar.gz.asc" "$forged/"
# The first hash's first digit, made another whatever it is.
sed -i '1{s/^0/1/;t;s/^./0/}' "$forged/SHA256SUMS"
cmp -s "$host/SHA256SUMS" "$forged/SHA256SUMS" && fail "the forged SHA256SUMS is the signed one"
refused "gpgv, a byte of SHA256SUMS" 1 "BAD signature" gpgv --keyring "$keyring" "$forged/SHA256SUMS.asc" "$forged/SHA256SUMS"
printf '\0' | dd of="$forged/vandril-$version.tar.gz" bs=1 seek=100 conv=notrunc status=none
refused "sqv, a byte of the source tarball" 1 "manipulated" sqv --keyring "$host/vandril-signing-key.asc" \
	"$forged/vandril-$version.tar.gz.asc" "$forged/vandril-$version.tar.gz"
gpg --batch --yes --armor --local-user "$other!" --detach-sign --output "$forged/SHA256SUMS.asc" "$host/SHA256SUMS"
refused "gpgv, SHA256SUMS signed by another key" 2 "No public key" \
	gpgv --keyring "$keyring" "$forged/SHA256SUMS.asc" "$host/SHA256SUMS"

# uscan, as the maintainer of a Debian package of vandril runs it, from a
# debian/watch in docs/PUBLISHING.md's words with the host's address in place
# of the example and a changelog at an earlier release: among the tarballs on
# the host it must take the source tarball, this release's, fetch it and its
# signature, verify one by the other and make the orig tarball of it. uscan
# reads no file:// address, so a local HTTP server serves the folder.
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$host" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 50); do
	port=$(sed -n 's/^Serving HTTP on .* port \([0-9]*\) .*/\1/p' "$work/server.log")
	[[ -z $port ]] || break
	sleep 0.1
done
[[ -n $port ]] || fail "the HTTP server did not start: $(cat "$work/server.log")"
watch=$(document_lines "$source_dir/docs/PUBLISHING.md" 'debian watch')
[[ $watch == *https://downloads.example.invalid/vandril/* ]] || fail "docs/PUBLISHING.md gives no watch file: $watch"
last=${version##*.}
if [[ $version == *.* && $last =~ ^[0-9]+$ ]] && ((last > 0)); then
	earlier=${version%.*}.$((last - 1))
else
	earlier=$version~
fi
# Runs uscan, as a maintainer does, in a new package in $work/uscan-$1.
uscan_in() {
	local package=$work/uscan-$1/vandril
	mkdir -p "$package/debian/upstream" "$package/debian/source"
	echo "3.0 (quilt)" >"$package/debian/source/format"
	printf 'vandril (%s-1) unstable; urgency=medium\n\n  * Release.\n\n -- t <t@x.invalid>  Fri, 01 Jan 2027 00:00:00 +0000\n' \
		"$earlier" >"$package/debian/changelog"
	printf '%s\n' "${watch//https:\/\/downloads.example.invalid\/vandril/http://127.0.0.1:$port}" >"$package/debian/watch"
	cp "$host/vandril-signing-key.asc" "$package/debian/upstream/signing-key.asc"
	(cd "$package" && uscan --verbose)
}
# What uscan prints, and its status, for a good and a bad signature, as each
# Debian release's uscan verifies: Debian 12's through gpgv alone, Debian 13's
# through sopv where there is one (its devscripts brings sopv-gpgv, unless gpgv
# was there first), else gpgv. Each row: the release and the verifier, the
# words of a good signature, then a bad one's, the verifier's and uscan's. A
# later release is taken at Debian 13's words. uscan refuses through Perl's
# die, whose status is whatever errno held then (2 on Debian 12; 25, or 1, on
# 13), so any status but 0 is its refusal.
uscan_words=(
	"bookworm gpgv|gpgv: Good signature from \"release <release@x.invalid>\"|gpgv: BAD signature from \"release <release@x.invalid>\"|uscan die: OpenPGP signature did not verify."
	"trixie gpgv|gpgv: Good signature from \"release <release@x.invalid>\"|gpgv: BAD signature from \"release <release@x.invalid>\"|uscan die: OpenPGP signature did not verify."
	"trixie sopv|$key $key mode:binary|SOP Error NO_SIGNATURE (3): No Valid Signature found|uscan: error: sopv verify ../vandril-$version.tar.gz.asc debian/upstream/signing-key.asc subprocess returned exit status 3"
)
uscan_release=$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")
[[ $uscan_release == bookworm ]] || uscan_release=trixie
verifier=gpgv
[[ $uscan_release == bookworm ]] || ! command -v sopv >/dev/null || verifier=sopv
row=
for candidate in "${uscan_words[@]}"; do
	[[ ${candidate%%|*} != "$uscan_release $verifier" ]] || row=${candidate#*|}
done
IFS='|' read -r good_words bad_words uscan_bad_words <<<"$row"
status=0
uscan_in good >"$work/uscan.log" 2>&1 || status=$?
orig=$work/uscan-good/vandril_$version.orig.tar.gz
if ((status != 0)); then
	fail "uscan, with $verifier: status $status: $(tail -n 5 "$work/uscan.log")"
elif ! grep -Fx -e "Newest version of vandril on remote site is $version, local version is $earlier" \
	"$work/uscan.log" >/dev/null; then
	fail "uscan did not take the source tarball of $version: $(grep -F -m 1 'Newest version' "$work/uscan.log")"
elif ! grep -F -e "$good_words" "$work/uscan.log" >/dev/null; then
	fail "uscan, with $verifier on $uscan_release, did not say \"$good_words\": $(tail -n 5 "$work/uscan.log")"
elif ! cmp -s "$orig" "$host/vandril-$version.tar.gz"; then
	fail "uscan made no orig tarball of the source tarball: $(tail -n 3 "$work/uscan.log")"
else
	echo "ok: uscan took $version's source tarball, verified it with $verifier ($good_words) and made ${orig##*/}"
fi
cp "$host/vandril-$version.tar.gz" "$work/tarball"
printf '\0' | dd of="$host/vandril-$version.tar.gz" bs=1 seek=100 conv=notrunc status=none
status=0
uscan_in bad >"$work/uscan.log" 2>&1 || status=$?
if ((status == 0)); then
	fail "uscan, a byte of the source tarball: accepted: $(tail -n 3 "$work/uscan.log")"
elif ! grep -F -e "$bad_words" "$work/uscan.log" >/dev/null || ! grep -F -e "$uscan_bad_words" "$work/uscan.log" >/dev/null; then
	fail "uscan, a byte of the source tarball, with $verifier on $uscan_release: not \"$bad_words\" and \"$uscan_bad_words\": $(tail -n 3 "$work/uscan.log")"
elif [[ -e $work/uscan-bad/vandril_$version.orig.tar.gz ]]; then
	fail "uscan made an orig tarball of a tarball whose signature fails"
else
	echo "ok: uscan, a byte of the source tarball: refused with status $status: $bad_words"
fi
cp "$work/tarball" "$host/vandril-$version.tar.gz"
kill "$server"
wait "$server" 2>/dev/null || true
server=

# Runs the lines in the file $2, as a user types them, in the new folder $1,
# with PATH as $3 gives it; each line's output goes to standard output, and a
# line that fails ends them, returning its status.
run_lines() {
	local folder=$1 lines=$2 line status
	mkdir -p "$folder"
	while IFS= read -r line; do
		status=0
		(cd "$folder" && PATH=$3 bash -euo pipefail -c "$line") </dev/null 2>&1 || status=$?
		if ((status != 0)); then
			echo "status $status: $line"
			return "$status"
		fi
	done <"$lines"
}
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
# As a host meets it: dnf upgrade, without --refresh, once the .repo file's
# metadata_expire has passed since the install fetched the repository, here 7
# hours: the cache's times are set back by that much, and the .repo file's, put
# there before the install, by more, since dnf takes a cache older than its
# .repo file for stale. (faketime's clock does not reach Debian 13's libdnf.)
find "$root/var/cache/dnf" -exec touch --no-dereference --date='-7 hours' {} +
touch --date='-8 hours' "$work/repos/vandril.repo"
dnf_in "$root" upgrade >"$work/dnf.log" 2>&1 || fail "dnf upgrade: $(tail -n 3 "$work/dnf.log")"
[[ $(installed "$root") == "$newer" ]] || fail "7 hours after the install, dnf upgrade left vandril $(installed "$root"): $(tail -n 2 "$work/dnf.log")"
dnf_in "$root" remove vandril >"$work/dnf.log" 2>&1 || fail "dnf remove: $(tail -n 3 "$work/dnf.log")"
[[ ! -e $root/usr/bin/vandril && -z $(installed "$root") ]] || fail "dnf remove left vandril"
((failures > before)) || echo "ok: dnf installed $version, upgraded it to $newer and removed it"
# INSTALL.md's lines for dnf on a system that isn't Fedora's kind, as written,
# with a root of the test's own in place of theirs.
printf -v rpm_root %q "$work/rpm-root"
document_lines "$source_dir/docs/INSTALL.md" 'dnf root lines' "$url" "$version" |
	sed "s|/srv/rpm-root|$rpm_root|g" >"$work/dnf-lines"
[[ -s $work/dnf-lines ]] || fail "docs/INSTALL.md gives no dnf root lines"
if ! run_lines "$work/dnf-user" "$work/dnf-lines" "$PATH" >"$work/dnf.log"; then
	fail "INSTALL.md's dnf root lines: $(tail -n 3 "$work/dnf.log")"
elif [[ $(installed "$work/rpm-root") != "$newer" || $(tail -n 1 "$work/dnf.log") != "vandril $version" ]]; then
	fail "INSTALL.md's dnf root lines did not install the RPM of $newer: $(tail -n 3 "$work/dnf.log")"
else
	echo "ok: INSTALL.md's dnf root lines install the RPM of $newer into a root of their own, and its program answers"
fi
# The lines for Fedora, which PUBLISHING.md and INSTALL.md give alike: no
# Fedora host can be had here, so they are checked against the dnf root lines
# just run, which are the same lines with a root of their own given to curl
# and dnf (and dnf's options for a root); the .repo file they fetch is the
# one the host serves.
fedora=$(document_lines "$source_dir/docs/PUBLISHING.md" 'dnf lines')
[[ $(document_lines "$source_dir/docs/INSTALL.md" 'dnf lines') == "$fedora" ]] ||
	fail "docs/INSTALL.md gives other dnf lines than docs/PUBLISHING.md"
rootless=$(document_lines "$source_dir/docs/INSTALL.md" 'dnf root lines' | grep -v -e '^mkdir ' -e ' upgrade ' -e '/usr/bin/vandril' |
	sed -e 's| --installroot=/srv/rpm-root --releasever=1 --assumeyes||' -e 's|/srv/rpm-root/|/|g')
if [[ $fedora != "$rootless" ]]; then
	fail "$(printf 'the dnf lines are not the dnf root lines less their root:\n%s\n--- the root lines less their root:\n%s' "$fedora" "$rootless")"
elif ! repo=$(document_lines "$source_dir/docs/PUBLISHING.md" 'dnf lines' "$url" "$version" |
	sed -n 's|^curl -fsSLo /etc/yum.repos.d/vandril.repo \(.*\)$|\1|p') || ! curl -fsS "$repo" | cmp -s - "$host/rpm/vandril.repo"; then
	fail "the dnf lines fetch no .repo file that the host serves: ${repo:-none}"
else
	echo "ok: the dnf lines for Fedora are the dnf root lines less their root, and fetch the host's .repo file"
fi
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
refused "dnf, a byte of the RPM" 1 "GPG check FAILED" dnf_in "$work/dnf-rpm" install vandril
[[ -z $(installed "$work/dnf-rpm") ]] || fail "the tampered RPM was installed"
rm -rf "$tampered"
cp -a "$host/rpm" "$tampered"
sed -i '0,/<revision>/s/<revision>/<revision>1/' "$tampered/repodata/repomd.xml"
refused "dnf, a byte of repomd.xml" 1 "GPG signature verification error" dnf_in "$work/dnf-repomd" install vandril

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

# The image: its index's platforms, each with its configuration's platform and
# labels; skopeo finds it in the archive by its name.
mkdir "$work/layout"
tar -x -f "$host/$image" -C "$work/layout"
index=$(jq -r '.manifests[0].digest | sub("sha256:"; "")' "$work/layout/index.json")
platforms=$(jq -r '[.manifests[].platform | .os + "/" + .architecture] | sort | join(" ")' \
	"$work/layout/blobs/sha256/$index")
[[ $platforms == "linux/amd64 linux/arm64 linux/riscv64" ]] || fail "the image index lists $platforms"
annotations=$(jq -r '.annotations | [.["org.opencontainers.image.version"], .["org.opencontainers.image.licenses"],
	.["org.opencontainers.image.source"]] | join(" ")' "$work/layout/blobs/sha256/$index")
[[ $annotations == "$version MIT $url/vandril-$version.tar.gz" ]] || fail "the image index's annotations are $annotations"
for arch in amd64 arm64 riscv64; do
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
skopeo inspect --raw "oci-archive:$host/$image:vandril:$version" >/dev/null 2>"$work/skopeo.log" ||
	fail "skopeo finds no vandril:$version in the archive: $(tail -n 1 "$work/skopeo.log")"
# INSTALL.md's lines without podman: skopeo takes each platform's image out of
# the archive, umoci unpacks it to /vandril alone, its entry point, and the
# program answers, through qemu-user for arm64 and riscv64.
document_lines "$source_dir/docs/INSTALL.md" 'image lines' "$url" "$version" >"$work/image-lines"
[[ -s $work/image-lines ]] || fail "docs/INSTALL.md gives no image lines"
cp "$host/$image" "$work/image-user.tar"
mkdir "$work/image-user"
mv "$work/image-user.tar" "$work/image-user/$image"
if ! run_lines "$work/image-user" "$work/image-lines" "$PATH" >"$work/image.log"; then
	fail "INSTALL.md's image lines: $(tail -n 3 "$work/image.log")"
fi
replies=$(grep -c -x -F -e "vandril $version" "$work/image.log" || true)
bundles=0
while read -r bundle; do
	bundles=$((bundles + 1))
	files=$(cd "$bundle/rootfs" && find . -mindepth 1 -printf '%P\n')
	[[ $files == vandril ]] || fail "the image in ${bundle##*/} holds $files"
	[[ $(jq -r '.process.args | join(" ")' "$bundle/config.json") == /vandril ]] ||
		fail "the image in ${bundle##*/} does not run /vandril"
done < <(find "$work/image-user" -mindepth 2 -maxdepth 2 -name config.json -printf '%h\n' | LC_ALL=C sort)
if ((replies == 3 && bundles == 3)); then
	echo "ok: the image lists $platforms; INSTALL.md's lines unpack each by skopeo and umoci to /vandril alone, which answers --version"
else
	fail "INSTALL.md's image lines made $bundles bundles, of which $replies answered vandril $version: $(tail -n 3 "$work/image.log")"
fi
# podman, by INSTALL.md's lines, where it is installed: it loads the image as
# vandril at its version, and runs it where this machine lets it start a
# container. Run by root, podman keeps a cache in /var/lib/containers whatever
# its --root: there each podman runs in a mount namespace of its own, with an
# empty /var/lib, which a chroot whose root is no mount point cannot give.
if command -v podman >/dev/null && { ((EUID != 0)) || unshare --mount --propagation private true 2>/dev/null; }; then
	mkdir "$work/bin"
	isolated=
	((EUID != 0)) || isolated="unshare --mount --propagation private bash -c 'mount -t tmpfs tmpfs /var/lib && exec \"\$@\"' podman"
	printf '#!/bin/bash\nexec %s %q --root %q --runroot %q --tmpdir %q --storage-driver vfs --events-backend none "$@"\n' \
		"$isolated" "$(command -v podman)" "$work/podman" "$work/podman-run" "$work/podman-tmp" >"$work/bin/podman"
	chmod +x "$work/bin/podman"
	document_lines "$source_dir/docs/INSTALL.md" 'podman lines' "$url" "$version" >"$work/podman-lines"
	status=0
	run_lines "$work/podman-user" "$work/podman-lines" "$work/bin:$PATH" >"$work/podman.log" || status=$?
	name=$("$work/bin/podman" image inspect --format '{{join .RepoTags " "}} {{.Architecture}}' "vandril:$version" \
		2>"$work/inspect.log") || name="$name $(tail -n 1 "$work/inspect.log")"
	if [[ $name != "localhost/vandril:$version amd64" ]]; then
		fail "podman load of the archive gave no image localhost/vandril:$version for amd64: $name $(tail -n 2 "$work/podman.log")"
	elif ((status == 0)) && grep -F -x -e "vandril $version" "$work/podman.log" >/dev/null; then
		echo "ok: podman loads the image as $name, and runs it"
	# Where no container can start, podman says so in its own words: Debian 12's
	# podman 4.3 that the runtime may not make the container's namespaces, and
	# Debian 13's podman 5.4 in a chroot that netavark finds /proc/sys read-only.
	elif ((status != 0)) && grep -F -e 'OCI permission denied' -e 'netavark: Sysctl error: IO Error: Read-only file system' \
		"$work/podman.log" >/dev/null; then
		echo "ok: podman loads the image as $name; note: it cannot start a container on this machine: $(tail -n 2 "$work/podman.log" | head -n 1)"
	else
		fail "INSTALL.md's podman lines: $(tail -n 2 "$work/podman.log")"
	fi
fi
# PUBLISHING.md's lines that make an unattended signing key, as written, in a
# home of their own, under a TMPDIR longer than a socket's path may be and, for
# root, with /run/user hidden, as in a container: they print the key's full
# fingerprint, and the key signs.
signer=$(mktemp -d /tmp/vandril-signer.XXXXXX)
long=$work/tmp/$(printf 'a-temporary-folder-%d-' {1..6})
mkdir -p "$signer/home" "$long"
document_lines "$source_dir/docs/PUBLISHING.md" 'signing key lines' "$url" "$version" >"$work/key-lines"
session=()
((EUID != 0)) || [[ ! -d /run/user/$EUID ]] ||
	session=(unshare --mount --propagation private bash -c 'mount -t tmpfs tmpfs /run/user && exec "$@"' session)
status=0
printed=$(env -u GNUPGHOME HOME="$signer/home" TMPDIR="$long" "${session[@]}" bash -euo pipefail "$work/key-lines" \
	2>"$work/key.log") || status=$?
# The folder that the lines' export names, as their shell expands it.
made=$(grep -e '^export GNUPGHOME=' "$work/key-lines" | HOME="$signer/home" TMPDIR="$long" bash -c '. /dev/stdin && printf %s "$GNUPGHOME"')
if ((status != 0)) || [[ ! $printed =~ ^[0-9A-F]{40}$ ]]; then
	fail "PUBLISHING.md's signing key lines: status $status, printed $printed: $(tail -n 2 "$work/key.log")"
elif ! echo probe | GNUPGHOME=$made TMPDIR=$long "${session[@]}" gpg --batch --local-user "$printed!" --detach-sign \
	>/dev/null 2>"$work/key.log"; then
	fail "the key that PUBLISHING.md's lines made does not sign: $(tail -n 1 "$work/key.log")"
else
	echo "ok: PUBLISHING.md's signing key lines, under a TMPDIR of ${#long} bytes, make a key that signs, $printed"
fi
[[ ! -d $made ]] || "${session[@]}" gpgconf --homedir "$made" --kill gpg-agent 2>/dev/null || true
rm -rf "$signer"
((failures == 0)) || exit 1
echo "publish: the signed release of $version verifies, installs from its dnf repository, and its image runs"
