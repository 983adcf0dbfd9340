#!/usr/bin/env bash
# scripts/publish on releases of stand-in packages: each bad input (an artifact
# missing, unlisted, linked or of another version, a checksum that fails, a key
# that is not there, empty or cannot sign, a version not of the project's form,
# an address that is not https:// or file:// or would change the sources file, a
# signed release without an address) fails with its own error in one line and
# leaves the folder as it was; without a key, every artifact stays byte for byte
# as packed, SHA256SUMS gains the image's line alone, nothing signed is written,
# and the image carries its title, version, licence and source.
#     VANDRIL_SOURCE_DIR=DIR publish-input.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
# shellcheck source=test/release/publish-lib.sh
. "$(dirname "$0")/publish-lib.sh"
publish=$(need VANDRIL_SOURCE_DIR)/scripts/publish
for tool in gpg gpg-agent dpkg-deb rpm rpmbuild jq umoci tar; do
	command -v "$tool" >/dev/null || skip "$tool is not installed: scripts/publish was not checked"
done
scratch
export HOME=$work/no-home
unset VANDRIL_SIGNING_KEY VANDRIL_PUBLISH_URL VANDRIL_NEXT_KEYS SOURCE_DATE_EPOCH

# A stand-in release: packages whose program prints the version, and tarballs
# of one top folder, which scripts/publish reads for their names alone.
stand_in_deb() {
	local version=$1 arch=$2 to=$3 tree=$work/tree-deb
	rm -rf "$tree"
	mkdir -p "$tree/DEBIAN" "$tree/usr/bin"
	printf '#!/bin/sh\necho "vandril %s"\n' "$version" >"$tree/usr/bin/vandril"
	chmod 0755 "$tree/usr/bin/vandril"
	printf 'Package: vandril\nVersion: %s\nArchitecture: %s\nMaintainer: t <t@x.invalid>\nSection: utils\nPriority: optional\nDescription: t\n' \
		"$version" "$arch" >"$tree/DEBIAN/control"
	chmod -R u=rwX,go=rX "$tree"
	dpkg-deb --root-owner-group --build "$tree" "$to/vandril_${version}_$arch.deb" >/dev/null
}
stand_in_tarball() {
	local folder=$1 to=$2 tree=$work/tree-tarball
	rm -rf "$tree"
	mkdir -p "$tree/$folder"
	printf '%s\n' "$folder" >"$tree/$folder/README"
	tar -c -z -f "$to/$folder.tar.gz" -C "$tree" "$folder"
}
stand_in() {
	local version=$1 to=$2 arch
	mkdir -p "$to"
	for arch in amd64 arm64 riscv64; do
		stand_in_deb "$version" "$arch" "$to"
	done
	for arch in x86_64 aarch64 riscv64; do
		stand_in_rpm "$version" "$arch" "$to"
		stand_in_tarball "vandril-$version-linux-$arch" "$to"
	done
	stand_in_tarball "vandril-$version" "$to"
	listed "$to"
}
version=9.8.7
pristine="$work/pristine release"
stand_in "$version" "$pristine"
elsewhere=$work/elsewhere
mkdir "$elsewhere"

# A revoked key: gpg has it, secret part and all, and refuses to sign with it.
# gpg's revocation certificate starts with a colon, so that it is not imported
# by mistake.
revoked=$(make_key revoked)
sed 's/^:-----BEGIN/-----BEGIN/' "$GNUPGHOME/openpgp-revocs.d/$revoked.rev" | gpg --batch --import 2>/dev/null

good=$(make_key good)
next=$(make_key next)

# Each case: its name, what it does to the release, the settings it gives
# (separated by semicolons) and the error it must end with. The changes that
# give an artifact another's bytes list the folder again, so that only the check
# of what the artifact is can refuse it.
cases=(
	"source tarball missing|rm -- vandril-$version.tar.gz||vandril-$version.tar.gz is missing"
	"arm64 package missing|rm -- vandril_${version}_arm64.deb||vandril_${version}_arm64.deb is missing"
	"riscv64 package missing|rm -- vandril_${version}_riscv64.deb||vandril_${version}_riscv64.deb is missing"
	"amd64 package missing|rm -- vandril_${version}_amd64.deb||no single vandril_VERSION_amd64.deb"
	"aarch64 RPM missing|rm -- vandril-$version-1.aarch64.rpm||no single vandril-$version-RELEASE.aarch64.rpm"
	"x86_64 tarball missing|rm -- vandril-$version-linux-x86_64.tar.gz||vandril-$version-linux-x86_64.tar.gz is missing"
	"SHA256SUMS missing|rm -- SHA256SUMS||has no SHA256SUMS"
	"a package unlisted|sed -i /riscv64.rpm/d SHA256SUMS||SHA256SUMS does not list vandril-$version-1.riscv64.rpm"
	"a checksum that fails|echo >>vandril-$version-linux-aarch64.tar.gz||SHA256SUMS does not match its files"
	"an RPM linked from elsewhere|mv vandril-$version-1.x86_64.rpm ${elsewhere@Q}/ && ln -s ${elsewhere@Q}/vandril-$version-1.x86_64.rpm .||vandril-$version-1.x86_64.rpm is a symbolic link"
	"a link in a folder of the release|mkdir -p apt/pool && ln -s /etc/passwd apt/pool/x||apt/pool/x is a symbolic link"
	"a version not of the project's form|stand_in_deb 1.0-rc1 amd64 . && rm vandril_${version}_amd64.deb && listed .||version 1.0-rc1 is not a release's"
	"an arm64 package of another version|stand_in_deb 9.8.6 arm64 . && mv vandril_9.8.6_arm64.deb vandril_${version}_arm64.deb && listed .||vandril_${version}_arm64.deb says it is vandril_9.8.6_arm64.deb"
	"a riscv64 package of another architecture|stand_in_deb $version amd64 ${elsewhere@Q} && cp ${elsewhere@Q}/vandril_${version}_amd64.deb vandril_${version}_riscv64.deb && listed .||vandril_${version}_riscv64.deb says it is vandril_${version}_amd64.deb"
	"an aarch64 RPM of another version|stand_in_rpm 9.8.6 aarch64 . && mv vandril-9.8.6-1.aarch64.rpm vandril-$version-1.aarch64.rpm && listed .||vandril-$version-1.aarch64.rpm says it is vandril-9.8.6-1.aarch64.rpm"
	"a riscv64 tarball of another version|stand_in_tarball vandril-9.8.6-linux-riscv64 . && mv vandril-9.8.6-linux-riscv64.tar.gz vandril-$version-linux-riscv64.tar.gz && listed .||vandril-$version-linux-riscv64.tar.gz says it is vandril-9.8.6-linux-riscv64.tar.gz"
	"a source tarball of another version|stand_in_tarball vandril-9.8.6 . && mv vandril-9.8.6.tar.gz vandril-$version.tar.gz && listed .||vandril-$version.tar.gz says it is vandril-9.8.6.tar.gz"
	"a key that is not there|:|VANDRIL_SIGNING_KEY=0123456789ABCDEF0123456789ABCDEF01234567;VANDRIL_PUBLISH_URL=https://h.invalid/v|has no secret key"
	"a short key ID|:|VANDRIL_SIGNING_KEY=0123456789ABCDEF;VANDRIL_PUBLISH_URL=https://h.invalid/v|must be a key's full fingerprint"
	"an empty key|:|VANDRIL_SIGNING_KEY=;VANDRIL_PUBLISH_URL=https://h.invalid/v|VANDRIL_SIGNING_KEY is set but empty"
	"a next key by name|:|VANDRIL_NEXT_KEYS=next@x.invalid|VANDRIL_NEXT_KEYS must be full fingerprints"
	"a next key without a signing key|:|VANDRIL_NEXT_KEYS=$next|VANDRIL_NEXT_KEYS needs VANDRIL_SIGNING_KEY"
	"a key that cannot sign|:|VANDRIL_SIGNING_KEY=$revoked;VANDRIL_PUBLISH_URL=https://h.invalid/v|cannot sign"
	"a signed release without an address|:|VANDRIL_SIGNING_KEY=$good|a signed release needs VANDRIL_PUBLISH_URL"
	"an empty address|:|VANDRIL_PUBLISH_URL=|VANDRIL_PUBLISH_URL is set but empty"
	"a signed release with an empty address|:|VANDRIL_SIGNING_KEY=$good;VANDRIL_PUBLISH_URL=|VANDRIL_PUBLISH_URL is set but empty"
	"an http:// address|:|VANDRIL_SIGNING_KEY=$good;VANDRIL_PUBLISH_URL=http://h.invalid/v|must be one https:// or file:// address"
	"an address with no host|:|VANDRIL_PUBLISH_URL=https:///v|must be one https:// or file:// address"
	"an address with a line break and a blank|:|VANDRIL_PUBLISH_URL=https://h/"$'\n'"Trusted: yes|must be one https:// or file:// address"
	"an address with a line break alone|:|VANDRIL_PUBLISH_URL=https://h/x"$'\n'"Trusted:yes|must be one https:// or file:// address"
	"an address with a tab|:|VANDRIL_PUBLISH_URL=https://h/x"$'\t'"y|must be one https:// or file:// address"
)
state() {
	(cd "$1" && find . -printf '%p %y %m %s %T@\n' | LC_ALL=C sort && find . -type f -exec sha256sum -- {} + | LC_ALL=C sort)
}
failures=0
fail() {
	echo "FAIL: $*"
	failures=$((failures + 1))
}
for case in "${cases[@]}"; do
	# A case's setting may hold a line break: the fields end at the next bar.
	IFS='|' read -r -d '' name change setting expected < <(printf '%s' "$case") || true
	release="$work/case release"
	rm -rf "$release"
	cp -a "$pristine" "$release"
	(cd "$release" && eval "$change")
	before=$(state "$release")
	settings=()
	[[ -z $setting ]] || mapfile -t -d ';' settings < <(printf '%s' "$setting")
	status=0
	env "${settings[@]}" bash "$publish" "$release" >"$work/out" 2>"$work/err" || status=$?
	if ((status == 0)); then
		fail "$name: scripts/publish succeeded"
	elif ! grep -F -e "$expected" "$work/err" >/dev/null; then
		fail "$name: the error is not \"$expected\" but: $(cat "$work/err")"
	elif [[ $(state "$release") != "$before" ]]; then
		fail "$name: the release folder changed"
	elif [[ $(wc -l <"$work/err") != 1 ]]; then
		fail "$name: the error is not one line: $(cat "$work/err")"
	else
		echo "ok: $name: $(tail -n 1 "$work/err")"
	fi
done

# Without a key.
release="$work/case release"
rm -rf "$release"
cp -a "$pristine" "$release"
bash "$publish" "$release" >"$work/out"
[[ $(grep -c -F 'the release is unsigned' "$work/out") == 1 ]] ||
	fail "an unsigned release does not say so in one line: $(cat "$work/out")"
for path in "$pristine"/*; do
	name=${path##*/}
	[[ $name == SHA256SUMS ]] || cmp -s "$path" "$release/$name" ||
		fail "without a key, $name changed"
done
image=vandril-$version-image.oci.tar
if ! diff <(grep -v -F -e "  $image" "$release/SHA256SUMS") "$pristine/SHA256SUMS" >/dev/null ||
	[[ $(grep -c -F -e "  $image" "$release/SHA256SUMS") != 1 ]]; then
	fail "without a key, SHA256SUMS is not the packed one and the image's line"
fi
(cd "$release" && sha256sum --check --strict --quiet SHA256SUMS) ||
	fail "without a key, sha256sum -c rejects SHA256SUMS"
extra=$(cd "$release" && find . -mindepth 1 -maxdepth 1 ! -name "$image" -printf '%P\n' | LC_ALL=C sort)
[[ $extra == "$(cd "$pristine" && find . -mindepth 1 -maxdepth 1 -printf '%P\n' | LC_ALL=C sort)" ]] ||
	fail "without a key, more than the image was written: $extra"
# The image's index and each platform's configuration name the release's
# source, licence and title, from the address the host serves.
image_metadata() {
	local layout=$work/layout index config manifest
	rm -rf "$layout"
	mkdir "$layout"
	tar -x -f "$1" -C "$layout"
	index=$(jq -r '.manifests[0].digest | sub("sha256:"; "")' "$layout/index.json")
	jq -r '.annotations | [.["org.opencontainers.image.version"], .["org.opencontainers.image.licenses"],
		.["org.opencontainers.image.source"]] | "index: " + join(" ")' "$layout/blobs/sha256/$index"
	for manifest in $(jq -r '.manifests[].digest | sub("sha256:"; "")' "$layout/blobs/sha256/$index"); do
		config=$(jq -r '.config.digest | sub("sha256:"; "")' "$layout/blobs/sha256/$manifest")
		jq -r '.architecture + ": " + (.config.Labels | [.["org.opencontainers.image.title"],
			.["org.opencontainers.image.version"], .["org.opencontainers.image.licenses"],
			.["org.opencontainers.image.source"]] | join(" "))' "$layout/blobs/sha256/$config"
	done | LC_ALL=C sort
}
example=https://downloads.example.invalid/vandril/vandril-$version.tar.gz
expected_metadata="index: $version MIT $example
amd64: vandril $version MIT $example
arm64: vandril $version MIT $example
riscv64: vandril $version MIT $example"
metadata=$(image_metadata "$release/$image")
[[ $metadata == "$expected_metadata" ]] || fail "the unsigned image's metadata is: $metadata"
((failures > 0)) || echo "ok: unsigned, only the image was added, with its title, version, licence and source"

((failures == 0)) || exit 1
echo "publish-input: ${#cases[@]} bad inputs refused in one line with the folder unchanged; unsigned, only the image was added"
