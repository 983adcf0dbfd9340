#!/usr/bin/env bash
# The signed apt repository as a user of a fresh Debian 12 and 13 root meets it:
# in each root, made by mmdebstrap --variant=apt, the user's lines of
# docs/PUBLISHING.md, with a file:// copy of the repository as the host, add it
# under umask 077; apt-get update verifies it and apt-get install installs
# vandril; a newer release on the host arrives by apt-get upgrade, and so does
# one signed by the next key alone, which the newer release's keyring package
# brought; apt-get purge leaves /usr as before the lines; with arm64 and
# riscv64 added to dpkg, apt-get download fetches packages whose program runs
# under qemu-user. Then
# each tampering (a byte of InRelease, of Packages, of a .deb; the repository
# signed by another key) is refused by apt with nothing installed; and
# docs/INSTALL.md's lines that install the packages from their folder by
# apt-get and rpm, and remove them, run as written.
#     VANDRIL_SOURCE_DIR=SOURCE_DIR VANDRIL_DIST=DIST [VANDRIL_RELEASES='RELEASE...'] publish-roots.sh
# Needs root, mmdebstrap, a Debian mirror, and DIST packed for the three
# architectures. The releases are bookworm and trixie unless VANDRIL_RELEASES names others.
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
# shellcheck source=test/release/publish-lib.sh
. "$(dirname "$0")/publish-lib.sh"

# mmdebstrap's customize hook calls the script back with the root last:
#     publish-roots.sh --in-root WORK LOGS VERSION NEWER ROTATED ROOT
if [[ ${1:-} == --in-root ]]; then
	work=$2 logs=$3 version=$4 newer=$5 rotated=$6 root=$7
	failures=0
	fail() {
		echo "FAIL: $*"
		failures=$((failures + 1))
	}
	in_root() {
		env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive \
			chroot "$root" /bin/bash -c "umask 077; set -euo pipefail; $1"
	}
	serve() {
		rm -rf "$root/srv/vandril"
		mkdir -p "$root/srv"
		mkdir -m 0755 "$root/srv/vandril"
		cp -a "$1/." "$root/srv/vandril/"
	}
	usr_state() { in_root 'find /usr -printf "%p %y %m %s\n" | LC_ALL=C sort'; }
	installed() { in_root "dpkg-query --show --showformat '\${db:Status-Abbrev}\${Version}' vandril 2>/dev/null || true"; }

	serve "$work/host"
	before=$(usr_state)
	while read -r line; do
		echo "# $line"
		in_root "$line" || fail "the user's line failed: $line"
	done <"$work/user-lines"
	in_root 'apt-get update' >"$logs/update.log" 2>&1 || fail "apt-get update: $(tail -n 3 "$logs/update.log")"
	if grep -E '^(W|E|Err):' "$logs/update.log" | grep -F -e vandril; then
		fail "apt-get update warned of the vandril repository"
	fi
	[[ $(installed) == "ii $version" ]] || fail "the user's lines did not install vandril $version: $(installed)"
	[[ $(in_root 'vandril --version') == "vandril $version" ]] || fail "vandril --version"
	[[ $(stat -c %a "$root/usr/share/keyrings/vandril-archive-keyring.gpg") == 644 ]] ||
		fail "the keyring is not mode 0644 under umask 077"
	# The foreign architectures, from the repository as the lines add it.
	in_root 'dpkg --add-architecture arm64 && dpkg --add-architecture riscv64 && apt-get update' \
		>"$logs/foreign.log" 2>&1 || fail "apt-get update with arm64 and riscv64: $(tail -n 3 "$logs/foreign.log")"
	if grep -E '^(W|E|Err):' "$logs/foreign.log" | grep -F -e vandril; then
		fail "apt-get update warned of the vandril repository's architectures"
	fi
	for arch in arm64 riscv64; do
		rm -rf "$root/tmp/download"
		mkdir -m 0777 "$root/tmp/download"
		in_root "cd /tmp/download && apt-get download vandril:$arch" >"$logs/download.log" 2>&1 ||
			fail "apt-get download vandril:$arch: $(tail -n 3 "$logs/download.log")"
		deb=$(find "$root/tmp/download" -name "vandril_*_$arch.deb")
		[[ -n $deb ]] || continue
		dpkg-deb -x "$deb" "$root/tmp/download/x"
		case $arch in
		arm64) qemu='qemu-aarch64' ;;
		*) qemu='qemu-riscv64' ;;
		esac
		[[ $("$qemu" "$root/tmp/download/x/usr/bin/vandril" --version) == "vandril $version" ]] ||
			fail "vandril:$arch from the repository does not run under $qemu"
	done
	in_root 'dpkg --remove-architecture arm64 && dpkg --remove-architecture riscv64 && apt-get update' >/dev/null 2>&1
	((failures > 0)) || echo "ok: apt-get download vandril:arm64 and vandril:riscv64 fetch programs that run under qemu-user"

	serve "$work/newer"
	in_root 'apt-get update && apt-get upgrade -y' >"$logs/upgrade.log" 2>&1 ||
		fail "apt-get upgrade: $(tail -n 3 "$logs/upgrade.log")"
	[[ $(installed) == "ii $newer" ]] || fail "apt-get upgrade left vandril at $(installed)"
	# The newer release's keyring package brought the next key, which alone
	# signs the release after it.
	serve "$work/rotated"
	in_root 'apt-get update && apt-get upgrade -y' >"$logs/rotated.log" 2>&1 ||
		fail "apt-get upgrade from the repository signed by the next key: $(grep -E '^(W|E|Err):' "$logs/rotated.log")"
	[[ $(installed) == "ii $rotated" ]] || fail "after the key's rotation apt-get upgrade left vandril at $(installed)"
	in_root 'apt-get purge -y vandril vandril-archive-keyring && rm /etc/apt/sources.list.d/vandril.sources' \
		>"$logs/purge.log" 2>&1 || fail "apt-get purge: $(tail -n 3 "$logs/purge.log")"
	[[ $(usr_state) == "$before" ]] || fail "after apt-get purge /usr differs: $(diff <(printf '%s\n' "$before") <(usr_state) | head -n 5)"
	((failures > 0)) || echo "ok: added by the user's lines, installed $version, upgraded to $newer, then to $rotated signed by the next key, purged to /usr as it was"

	# The tamperings, each on a clean copy and with the repository alone, whose
	# keyring the purge has removed.
	install -m 0644 "$work/host/apt/vandril-archive-keyring.gpg" "$root/usr/share/keyrings/"
	mkdir -p "$root/etc/vandril-only"
	cp "$work/host/apt/vandril.sources" "$root/etc/vandril-only/"
	only='-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=/etc/vandril-only'
	# Each case: its name, what it does to the repository (in its folder), and
	# apt's error, or errors after another bar: apt 3 (Debian 13) verifies by sqv,
	# whose words are not gpgv's.
	cases=(
		"a byte of InRelease|sed -i '0,/^Suite: stable/s//Suite: stabke/' dists/stable/InRelease|BADSIG|Message has been manipulated"
		"a byte of Packages|sed -i '0,/^Version: 0/s//Version: 1/' dists/stable/main/binary-amd64/Packages && gzip -9n -c dists/stable/main/binary-amd64/Packages >dists/stable/main/binary-amd64/Packages.gz|Hash Sum mismatch|unexpected size"
		"a byte of the .deb|dd if=/dev/zero of=pool/main/v/vandril/vandril_${version}_amd64.deb bs=1 count=1 seek=200 conv=notrunc status=none|Hash Sum mismatch"
		"signed by another key|rm -rf * && cp -a $work/other/. .|NO_PUBKEY|Missing key"
	)
	for case in "${cases[@]}"; do
		name=${case%%|*} change=${case#*|}
		expected=${change#*|} change=${change%%|*}
		serve "$work/host"
		in_root 'dpkg --purge vandril' >/dev/null 2>&1
		(cd "$root/srv/vandril/apt" && eval "$change")
		in_root "rm -rf /var/lib/apt/lists/* && (apt-get $only update && apt-get $only install -y vandril)" \
			>"$logs/tamper.log" 2>&1 && fail "$name: apt accepted it"
		if ! grep -E -e "$expected" "$logs/tamper.log" >/dev/null; then
			fail "$name: apt did not refuse with \"$expected\": $(grep -E '^(W|E|Err):' "$logs/tamper.log")"
		elif [[ -n $(installed) ]]; then
			fail "$name: vandril was installed"
		else
			echo "ok: $name: refused: $(grep -E -m 1 -e "$expected" "$logs/tamper.log")"
		fi
	done
	rm -rf "$root/srv/vandril" "$root/etc/vandril-only" "$root/usr/share/keyrings/vandril-archive-keyring.gpg"

	# INSTALL.md's lines that install each package from its folder, and remove
	# it, as written, as root in the folder of the packages, answering yes where
	# apt-get asks, as the user does: apt-get's and rpm's here (rpm is in the
	# root for them); dnf's, which need a Fedora host, are checked to name the
	# files and the package that rpm's do.
	mkdir -m 0755 "$root/srv/packages"
	cp "$work/host"/vandril_*_amd64.deb "$work/host"/vandril-*.x86_64.rpm "$root/srv/packages/"
	rpm_install=$(sed -n 's/^rpm -i/dnf install/p' "$work/package-lines")
	rpm_remove=$(sed -n 's/^rpm -e/dnf remove/p' "$work/package-lines")
	# A line less its comment.
	bare() {
		local text=${1%%#*}
		printf '%s\n' "${text%"${text##*[! ]}"}"
	}
	while IFS= read -r line; do
		case $line in
		apt-get\ install* | rpm\ -i*) after="[[ \$(vandril --version) == 'vandril $version' ]]" ;;
		apt-get\ purge* | rpm\ -e*) after='! command -v vandril' ;;
		dnf\ install*) [[ $(bare "$line") == "$(bare "$rpm_install")" ]] ||
			fail "INSTALL.md's '$line' names another file than its rpm -i line"; continue ;;
		dnf\ remove*) [[ $(bare "$line") == "$(bare "$rpm_remove")" ]] ||
			fail "INSTALL.md's '$line' names another package than its rpm -e line"; continue ;;
		*) fail "INSTALL.md's package line '$line' is of no kind this test knows"; continue ;;
		esac
		in_root "cd /srv/packages && printf 'y\\n' | $line && $after" >"$logs/package.log" 2>&1 ||
			fail "INSTALL.md's package line '$line': $(tail -n 3 "$logs/package.log")"
	done <"$work/package-lines"
	[[ -z $(installed) ]] || fail "INSTALL.md's package lines left vandril installed"
	((failures > 0)) || echo "ok: INSTALL.md's package lines install the Debian package and the RPM and remove each"
	rm -r "$root/srv/packages"
	exit $((failures > 0))
fi

source_dir=$(realpath "$(need VANDRIL_SOURCE_DIR)")
dist=$(realpath "$(need VANDRIL_DIST)")
read -ra releases <<<"${VANDRIL_RELEASES:-}"
((${#releases[@]} > 0)) || releases=(bookworm trixie)
((EUID == 0)) || skip "mmdebstrap's root mode needs root: the apt repository was not tried in fresh roots"
for tool in mmdebstrap gpg gpg-agent reprepro jq umoci qemu-aarch64 qemu-riscv64; do
	command -v "$tool" >/dev/null || skip "$tool is not installed: the apt repository was not tried in fresh roots"
done
scratch
unset VANDRIL_SIGNING_KEY VANDRIL_PUBLISH_URL
key=$(make_key release)
other=$(make_key other)
next=$(make_key next)
version=$(dpkg-deb --field "$dist"/vandril_*_amd64.deb Version)
newer=$version.1 rotated=$version.2
# The host serves the repository at /srv/vandril of each root; the releases
# are published under that address.
url=file:///srv/vandril
copy_release "$dist" "$work/host"
VANDRIL_SIGNING_KEY=$key VANDRIL_PUBLISH_URL=$url bash "$source_dir/scripts/publish" "$work/host" >/dev/null
copy_release "$dist" "$work/other-release"
VANDRIL_SIGNING_KEY=$other VANDRIL_PUBLISH_URL=$url bash "$source_dir/scripts/publish" "$work/other-release" >/dev/null
mv "$work/other-release/apt" "$work/other"
newer_release "$work/host" "$newer" "$work/newer" "$work/newer-work"
VANDRIL_SIGNING_KEY=$key VANDRIL_NEXT_KEYS=$next VANDRIL_PUBLISH_URL=$url bash "$source_dir/scripts/publish" \
	"$work/newer" >/dev/null
newer_release "$work/host" "$rotated" "$work/rotated" "$work/rotated-work"
VANDRIL_SIGNING_KEY=$next VANDRIL_PUBLISH_URL=$url bash "$source_dir/scripts/publish" "$work/rotated" >/dev/null
# The user's lines, as the documentation gives them, with the host's address
# in place of the example's.
# docs/INSTALL.md gives the same lines.
document_lines "$source_dir/docs/PUBLISHING.md" 'apt lines' "$url" "$version" >"$work/user-lines"
document_lines "$source_dir/docs/INSTALL.md" 'apt lines' "$url" "$version" >"$work/install-lines"
cmp -s "$work/user-lines" "$work/install-lines" || {
	printf 'docs/INSTALL.md gives other apt lines than docs/PUBLISHING.md:\n%s\n' \
		"$(diff "$work/user-lines" "$work/install-lines" || true)" >&2
	exit 1
}
document_lines "$source_dir/docs/INSTALL.md" 'package lines' >"$work/package-lines"
chmod -R go+rX "$work"

mirrors=$(apt-get indextargets --format "\$(SITE)" 'Identifier: Packages' 2>/dev/null) || true
mirror=${mirrors%%$'\n'*}
mirror=${mirror:-http://deb.debian.org/debian}
self=$(realpath "$0")
pids=()
# The releases' roots are made side by side, each with its own logs; each
# says how it went in the order of the releases.
for release in "${releases[@]}"; do
	mkdir -p "$work/$release"
	printf -v hook '%q ' "$BASH" "$self" --in-root "$work" "$work/$release" "$version" "$newer" "$rotated"
	(
		start=$SECONDS
		# The root has curl, which the user's first line installs, from the
		# start: /usr after the purge is compared with /usr before the lines.
		# It has rpm, for INSTALL.md's lines that install the RPM by rpm alone.
		if TMPDIR=$work mmdebstrap --quiet --variant=apt --mode=root --include=curl,rpm \
			--customize-hook="$hook\"\$1\"" "$release" /dev/null "$mirror"; then
			echo "   Debian $release passed in $((SECONDS - start)) s"
		else
			echo "   Debian $release FAILED after $((SECONDS - start)) s"
			exit 1
		fi
	) >"$work/$release.out" 2>&1 &
	pids+=($!)
done
failed=()
for i in "${!releases[@]}"; do
	status=0
	wait "${pids[i]}" || status=$?
	echo "== Debian ${releases[i]}"
	cat "$work/${releases[i]}.out"
	((status == 0)) || failed+=("${releases[i]}")
done
((${#failed[@]} == 0)) || { echo "publish-roots: failed in ${failed[*]}"; exit 1; }
echo "publish-roots: the apt repository verifies, installs, upgrades, purges and refuses tampering in ${releases[*]}"
