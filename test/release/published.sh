#!/usr/bin/env bash
# The published release, every field that its readers act on, for every
# architecture, compared whole with test/contents.txt: on a copy of the release
# that the package, aarch64 and riscv64 workflows packed into DIST, signed by a
# throwaway key of this test's own. apt-get, in a folder of its own, updates
# from the apt repository and gives its Release, each architecture's index and
# its entries; dpkg-deb reads the keyring package; dnf reads the .repo file,
# the repository and each RPM; rpm each RPM's signature and tags; gpgv every
# detached and clearsigned signature, with its key, algorithm, hash and class;
# sha256sum --check SHA256SUMS; and skopeo the image as podman would take it,
# which cannot start a container here: its index, each platform's manifest,
# configuration and layer, whose digests, sizes and diff_ids are their blobs'.
# The published packages and tarballs are the packed ones, and the RPMs the
# packed ones signed.
#     VANDRIL_SOURCE_DIR=SOURCE_DIR VANDRIL_DIST=DIST published.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
# shellcheck source=test/release/publish-lib.sh
. "$(dirname "$0")/publish-lib.sh"
source_dir=$(realpath "$(need VANDRIL_SOURCE_DIR)")
dist=$(realpath "$(need VANDRIL_DIST)")
for tool in gpg gpg-agent gpgv apt-get apt-cache dpkg-deb rpm dnf skopeo jq sha256sum md5sum sha1sum; do
	command -v "$tool" >/dev/null || skip "$tool is not installed: the published release's fields were not read"
done
apt_helper=/usr/lib/apt/apt-helper
[[ -x $apt_helper ]] || skip "apt-helper is not installed: the published release's fields were not read"
# dnf's own reading of its configuration, by the Python of the system, whose
# dnf module the dnf package brings.
dnf_python=/usr/bin/python3
"$dnf_python" -c 'import dnf' 2>/dev/null || skip "$dnf_python has no dnf module: the .repo file was not read"
scratch
export HOME=$work/no-home TMPDIR=$work/tmp
mkdir "$TMPDIR"
unset VANDRIL_SIGNING_KEY VANDRIL_PUBLISH_URL VANDRIL_NEXT_KEYS
key=$(make_key release)
version=$(dpkg-deb --field "$dist"/vandril_*_amd64.deb Version)
# The release's time, which its packages carry and its image must:
# SOURCE_DATE_EPOCH, or the commit's, as its source tarball gives it.
epoch=${SOURCE_DATE_EPOCH:-$(tar -x -z -O -f "$dist/vandril-$version.tar.gz" "vandril-$version/packaging/commit-time")}
[[ $epoch =~ ^[0-9]+$ ]] || { echo "published: the source tarball gives no time of its own: $epoch" >&2; exit 1; }
created=$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)
host="$work/host/vandril release"
url=file://${host// /%20}
copy_release "$dist" "$host"
VANDRIL_SIGNING_KEY=$key VANDRIL_PUBLISH_URL=$url bash "$source_dir/scripts/publish" "$host" >/dev/null
contents=$source_dir/test/contents.txt
architectures=("amd64 x86_64" "arm64 aarch64" "riscv64 riscv64")

failures=0
fail() {
	echo "FAIL: $*"
	failures=$((failures + 1))
}

# The rows that test/contents.txt gives the artifact $1 in the form name|value,
# for the architecture $2 (amd64, arm64 or riscv64), or for the whole release
# if $2 is empty; each further argument, NAME=VALUE, gives the value of
# {NAME}. The release's packages are the static build's, whose ?static rows
# hold.
table() {
	local artifact=$1 arch=$2 keyid=${key: -16}
	shift 2
	local values=("version=$version" "url=$url" "key=$key" "keyid=${keyid,,}" "created=$created" "$@")
	printf '%s\n' "${values[@]}" >"$work/values"
	awk -v want="$artifact" -v arch="$arch" -v arches="${architectures[*]}" -v values="$work/values" '
	function replaced(text, from, to,   at, out) {
		out = ""
		while ((at = index(text, from)) > 0) {
			out = out substr(text, 1, at - 1) to
			text = substr(text, at + length(from))
		}
		return out text
	}
	BEGIN {
		while ((getline line < values) > 0) {
			at = index(line, "=")
			value[substr(line, 1, at - 1)] = substr(line, at + 1)
		}
		n = split(arches, word, " ")
		for (i = 1; i <= n; i += 2) { deb[(i + 1) / 2] = word[i]; rpm[(i + 1) / 2] = word[i + 1] }
		count = n / 2
	}
	$1 == "field" && $2 == want {
		name = $3
		if (split(name, part, "?") == 2) {
			if (part[2] != "static")
				next
			name = part[1]
		}
		row = name "|" $4
		for (i = 5; i <= NF; i++)
			row = row " " $i
		for (v in value)
			row = replaced(row, "{" v "}", value[v])
		if (arch != "" || row !~ /\{(deb|rpm)_arch\}/) {
			for (i = 1; i <= count; i++)
				if (arch == "" || deb[i] == arch) {
					row = replaced(replaced(row, "{deb_arch}", deb[i]), "{rpm_arch}", rpm[i])
					break
				}
			print row
		} else {
			for (i = 1; i <= count; i++)
				print replaced(replaced(row, "{deb_arch}", deb[i]), "{rpm_arch}", rpm[i])
		}
	}' "$contents"
}

# Compares what a reader gave of an artifact, the lines name|value of the file
# $1, with the table's rows (the arguments after $2, as table takes them),
# whole: each row's field, and no field that no row gives. $2 names it.
compared() {
	local read=$1 label=$2 expected row name value actual found names before=$failures
	shift 2
	expected=$(table "$@")
	[[ -n $expected ]] || fail "$label: test/contents.txt gives $1 no row"
	while IFS= read -r row; do
		name=${row%%|*} value=${row#*|}
		found=$(awk -v name="$name" 'index($0, name "|") == 1 { n++ } END { print n + 0 }' "$read")
		actual=$(awk -v name="$name" 'index($0, name "|") == 1 { print substr($0, length(name) + 2); exit }' "$read")
		if [[ $value == - ]]; then
			((found == 0)) || fail "$label: $name is $actual, and should be absent"
		elif ((found == 0)); then
			fail "$label: no $name, which should be $value"
		elif ((found > 1)); then
			fail "$label: $name is given $found times"
		elif [[ $value != '*' && "|$value|" != *"|$actual|"* ]]; then
			fail "$label: $name is $actual, not $value"
		fi
	done <<<"$expected"
	mapfile -t names < <(cut -d '|' -f 1 "$read")
	for name in "${names[@]}"; do
		grep -F -x -e "$name" <(cut -d '|' -f 1 <<<"$expected") >/dev/null ||
			fail "$label: has $name ($(grep -F -m 1 -e "$name|" "$read")), which test/contents.txt does not give"
	done
	((failures > before)) || echo "ok: $label: $(wc -l <"$read") fields, as test/contents.txt gives them"
}

# A deb822 file's fields (a control file, a Packages index, a Release), as
# name|value, a field's lines joined by \n, each record's after its number and a
# bar when $1 is records.
deb822() {
	[[ -e $2 ]] || return 0
	awk -v records="$1" '
	BEGIN { n = 0 }
	function flush() { if (name != "") print (records == "records" ? n "|" : "") name "|" value; name = "" }
	/^$/ { flush(); if (seen) n++; seen = 0; next }
	/^[ \t]/ { value = value "\\n" $0; next }
	{ flush(); seen = 1; at = index($0, ":"); name = substr($0, 1, at - 1)
	  value = substr($0, at + 1); sub(/^[ \t]+/, "", value) }
	END { flush() }' "$2"
}
# The fields of record $1 of the records that deb822 records gave in $2.
record() { awk -v n="$1" 'index($0, n "|") == 1 { print substr($0, length(n) + 2) }' "$2"; }
# The name|value of each file digest and size, as placeholders of table.
file_values() {
	local sum
	[[ -f $1 ]] || return 0
	printf 'size=%s\n' "$(stat -c %s "$1")"
	for sum in md5 sha1 sha256; do
		printf '%s=%s\n' "$sum" "$("${sum}sum" <"$1" | cut -d ' ' -f 1)"
	done
}

# SHA256SUMS, as sha256sum --check reads it, and the packed artifacts: those
# published are the packed ones, byte for byte, and the RPMs the packed ones
# with the same header and payload.
(cd "$host" && { sha256sum --check --strict SHA256SUMS 2>&1 || true; }) | sed 's/: /|/' >"$work/read"
compared "$work/read" "SHA256SUMS" sums ""
while read -r name; do
	if [[ $name == *.rpm ]]; then
		for rpm in "$host/$name" "$host/rpm/$name"; do
			[[ $(rpm -qp --qf '%{SHA256HEADER} %{PAYLOADDIGEST}' "$rpm" 2>/dev/null) == \
				"$(rpm -qp --qf '%{SHA256HEADER} %{PAYLOADDIGEST}' "$dist/$name")" ]] ||
				fail "${rpm#"$host/"} is not the packed RPM signed"
		done
	else
		cmp -s "$dist/$name" "$host/$name" || fail "the published $name is not the packed one"
	fi
done < <(packed_files "$dist")

# The signatures, each file that holds one, and the keys.
(cd "$host" && find . -type f \( -name '*.asc' -o -name '*.gpg' -o -name InRelease -o -name '*.rpm' \) \
	! -name 'vandril-signing-key.asc' ! -name '*-keyring.gpg' -printf '%P\n') |
	awk '/\.rpm$/ { print $0 "|rpm"; next } /InRelease$/ { print $0 "|clearsigned"; next } { print $0 "|detached" }' \
		>"$work/read"
compared "$work/read" "the release's signatures" signatures ""
for name in vandril-signing-key.asc apt/vandril-archive-keyring.gpg rpm/RPM-GPG-KEY-vandril; do
	printf '%s|%s\n' "$name" "$(gpg --show-keys --with-colons "$host/$name" 2>/dev/null |
		awk -F: '$1 == "pub" { key = 1 } $1 == "fpr" && key { print $10; key = 0 }' | paste -s -d ' ')"
done >"$work/read"
compared "$work/read" "the release's keys" keys ""
# gpgv's VALIDSIG: the fingerprint, the date, the time, the expiry, the
# version, a reserved field, the key's and the hash's algorithms, the class.
declare -A key_algorithm=([1]=RSA [17]=DSA [19]=ECDSA [22]=EdDSA) hash_algorithm=([1]=MD5 [2]=SHA1 [3]=RIPEMD160
	[8]=SHA256 [9]=SHA384 [10]=SHA512 [11]=SHA224)
# Prints the fields of the signature in the file $1, of the file $2 if it is
# detached.
signature() {
	gpgv --status-fd 1 --keyring "$host/apt/vandril-archive-keyring.gpg" "$@" 2>/dev/null >"$work/status" || true
	printf 'signatures|%s\n' "$(grep -c -e '^\[GNUPG:\] NEWSIG' "$work/status" || true)"
	# Armoured, as its first line says: a detached signature or a signed message.
	case $(head -n 1 "$1") in
	'-----BEGIN PGP SIGNATURE-----' | '-----BEGIN PGP SIGNED MESSAGE-----') echo 'armour|yes' ;;
	*) echo 'armour|no' ;;
	esac
	# shellcheck disable=SC2034 # Read by the loop's read.
	while read -r _ _ fingerprint _ _ _ sig_version _ algorithm hash class _; do
		printf 'key|%s\nversion|%s\nalgorithm|%s\nhash|%s\nclass|%s\n' "$fingerprint" "$sig_version" \
			"${key_algorithm[$algorithm]:-$algorithm}" "${hash_algorithm[$hash]:-$hash}" "$class"
	done < <(grep -e '^\[GNUPG:\] VALIDSIG ' "$work/status" || true)
}
for name in SHA256SUMS "vandril-$version.tar.gz" apt/dists/stable/Release rpm/repodata/repomd.xml; do
	signature="$host/$name.asc"
	[[ $name != */Release ]] || signature=$host/$name.gpg
	signature "$signature" "$host/$name" >"$work/read"
	compared "$work/read" "the signature in ${signature#"$host/"}" detached ""
done
signature "$host/apt/dists/stable/InRelease" >"$work/read"
compared "$work/read" "the signature in apt/dists/stable/InRelease" clearsigned ""
for arch in "${architectures[@]}"; do
	rpm_arch=${arch#* }
	for rpm in "$host/vandril-$version-1.$rpm_arch.rpm" "$host/rpm/vandril-$version-1.$rpm_arch.rpm"; do
		for tag in DSAHEADER RSAHEADER SIGPGP SIGGPG; do
			rpm -qp --qf "%{$tag:pgpsig}\n" "$rpm" 2>/dev/null |
				awk -v tag="$tag" '$0 != "(none)" { sub(/,.*/, "", $0); print tag "|" $0 }'
			rpm -qp --qf "%{$tag:pgpsig}\n" "$rpm" 2>/dev/null |
				awk -v tag="$tag" '$0 != "(none)" { print tag ".key|" $NF }'
		done >"$work/read"
		compared "$work/read" "the signature in ${rpm#"$host/"}" rpm-signature "${arch% *}"
	done
done

# The published packages' own fields, as the packages' tests read them, for
# every architecture, and what each holds, and the binary tarballs, as
# test/contents.txt's field and file rows give them. check_fields ends its
# shell at the first field that differs, saying which.
before=$failures
export VANDRIL_CONTENTS=$contents VANDRIL_STATIC=ON VANDRIL_VERSION=$version
for arch in "${architectures[@]}"; do
	pooled=$host/apt/pool/main/v/vandril/vandril_${version}_${arch% *}.deb
	deb=$host/vandril_${version}_${arch% *}.deb
	rpm=$host/rpm/vandril-$version-1.${arch#* }.rpm
	top=vandril-$version-linux-${arch#* }
	(VANDRIL_DEB_ARCH=${arch% *} check_fields deb "$pooled") ||
		fail "${pooled##*/}: a field is not what test/contents.txt gives"
	(VANDRIL_RPM_ARCH=${arch#* } check_fields rpm "$rpm") || fail "${rpm##*/}: a field is not what test/contents.txt gives"
	[[ $(deb_files "$deb") == "$(expected_files deb)" && -z $(deb_loose "$deb") ]] || fail "${deb##*/} does not hold what test/contents.txt gives"
	[[ $(rpm_files "$rpm" 2>/dev/null) == "$(expected_files rpm)" && -z $(rpm_loose "$rpm" 2>/dev/null) ]] ||
		fail "${rpm##*/} does not hold what test/contents.txt gives"
	[[ $(tar_files "$host/$top.tar.gz" "$top") == "$(expected_files tgz)" && -z $(tar_loose "$host/$top.tar.gz") ]] ||
		fail "$top.tar.gz does not hold what test/contents.txt gives"
done
((failures > before)) || echo "ok: the published .debs, RPMs and binary tarballs of amd64, arm64 and riscv64 have the packages' fields and files"

# The apt repository, as apt-get update verifies and keeps it in a folder of
# its own, for the three architectures, from the sources file as published
# with the keyring's path where this folder has it: apt takes a path with a
# blank in Signed-By for fingerprints.
apt_root=$work/apt
mkdir -p "$apt_root/etc/apt/sources.list.d" "$apt_root/etc/apt/apt.conf.d" "$apt_root/etc/apt/preferences.d" \
	"$apt_root/var/lib/apt/lists/partial" "$apt_root/var/cache/apt/archives/partial" "$apt_root/var/lib/dpkg"
touch "$apt_root/var/lib/dpkg/status"
cp "$host/apt/vandril-archive-keyring.gpg" "$apt_root/keyring.gpg"
sed "s|^Signed-By: .*|Signed-By: $apt_root/keyring.gpg|" "$host/apt/vandril.sources" \
	>"$apt_root/etc/apt/sources.list.d/vandril.sources"
apt_options=(-o "Dir=$apt_root" -o "Dir::State::status=$apt_root/var/lib/dpkg/status" -o Dir::Etc::SourceList=/dev/null
	-o Dir::Etc::TrustedParts=/nonexistent -o Dir::Etc::Trusted=/nonexistent -o APT::Sandbox::User=root
	-o Debug::NoLocking=1 -o APT::Architecture=amd64 -o APT::Architectures::=amd64 -o APT::Architectures::=arm64
	-o APT::Architectures::=riscv64)
deb822 fields "$host/apt/vandril.sources" >"$work/read"
compared "$work/read" "apt/vandril.sources" apt-sources ""
# What apt keeps is read once apt-get update has taken the repository without
# a word against it.
if ! apt-get "${apt_options[@]}" update >"$work/apt.log" 2>&1 || grep -E '^(W|E|Err|N):' "$work/apt.log" >/dev/null; then
	fail "apt-get update: $(grep -E '^(W|E|Err|N):' "$work/apt.log" | head -n 3 || true)"
else
	# The Release that apt keeps, as gpgv verified it, and each file its hash
	# lists give, against the repository's files.
	in_release=$(find "$apt_root/var/lib/apt/lists" -maxdepth 1 -name '*_InRelease')
	gpgv --keyring "$host/apt/vandril-archive-keyring.gpg" --output "$work/Release" "$in_release" 2>/dev/null ||
		{ fail "apt keeps no InRelease that verifies: ${in_release:-none}"; : >"$work/Release"; }
	cmp -s "$work/Release" "$host/apt/dists/stable/Release" || fail "apt/dists/stable/Release is not what InRelease signs"
	deb822 fields "$work/Release" | awk -F '|' '
		$1 == "MD5Sum" || $1 == "SHA1" || $1 == "SHA256" {
			n = split($2, line, /\\n/)
			for (i = 1; i <= n; i++)
				if (split(line[i], word, " ") == 3)
					print $1 "|" word[3] "|" word[1] "|" word[2]
			next
		}
		{ print > "/dev/stderr" }' 2>"$work/read" >"$work/hashes"
	while IFS='|' read -r list path sum size; do
		file=$host/apt/dists/stable/$path
		case $list in
		MD5Sum) tool=md5sum ;;
		SHA1) tool=sha1sum ;;
		*) tool=sha256sum ;;
		esac
		if [[ -f $file && $($tool <"$file" | cut -d ' ' -f 1) == "$sum" && $(stat -c %s "$file") == "$size" ]]; then
			echo "$list:$path|ok"
		else
			echo "$list:$path|not the file's"
		fi
	done <"$work/hashes" >>"$work/read"
	while read -r path; do
		for list in MD5Sum SHA1 SHA256; do
			grep -F -x -e "$list|$path" <(cut -d '|' -f 1,2 "$work/hashes") >/dev/null || echo "$list:$path|unlisted"
		done
	done < <(cd "$host/apt/dists/stable" && find . -type f ! -path ./Release ! -path ./InRelease ! -path ./Release.gpg -printf '%P\n') \
		>>"$work/read"
	compared "$work/read" "apt's Release" apt-release ""
	# Each field that apt-get indextargets gives by $(NAME), a line each.
	target_format=
	for field in Architecture Component Suite Codename Origin Label Trusted Filename; do
		target_format+="$field|\$(${field^^})"$'\n'
	done
	for arch in "${architectures[@]}"; do
		arch=${arch% *}
		apt-get "${apt_options[@]}" indextargets --format "$target_format" "Identifier: Packages" "Architecture: $arch" \
			>"$work/target" 2>&1 || true
		index=$(sed -n 's/^Filename|//p' "$work/target")
		grep -v -e '^Filename|' -e '^$' "$work/target" >"$work/read" || true
		if [[ -n $index ]]; then
			"$apt_helper" cat-file "$index" >"$work/Packages"
		else
			: >"$work/Packages"
		fi
		deb822 records "$work/Packages" >"$work/records"
		printf 'Packages|%s\n' "$(grep -e '^[0-9]*|Package|' "$work/records" | cut -d '|' -f 3 | LC_ALL=C sort | paste -s -d ' ')" \
			>>"$work/read"
		compared "$work/read" "apt's $arch index" apt-target "$arch"
		deb822 fields "$host/apt/dists/stable/main/binary-$arch/Release" >"$work/read"
		compared "$work/read" "main/binary-$arch/Release" apt-component "$arch"
		for package in vandril vandril-archive-keyring; do
			number=$(awk -F '|' -v package="$package" '$2 == "Package" && $3 == package { print $1; exit }' "$work/records")
			record "${number:-none}" "$work/records" >"$work/read"
			if [[ $package == vandril ]]; then
				artifact=apt-package deb=$host/apt/pool/main/v/vandril/vandril_${version}_$arch.deb
			else
				artifact=apt-keyring deb=$host/apt/pool/main/v/vandril-archive-keyring/vandril-archive-keyring_${version}_all.deb
			fi
			[[ -f $deb ]] || { fail "the apt repository has no ${deb#"$host/apt/"}"; continue; }
			mapfile -t values < <(file_values "$deb")
			compared "$work/read" "apt's entry of $package in the $arch index" "$artifact" "$arch" "${values[@]}" \
				"description=$(dpkg-deb -f "$deb" Description | awk 'NR > 1 { printf "\\n" } { printf "%s", $0 }')" \
				"installed_size=$(dpkg-deb -f "$deb" Installed-Size)"
		done
	done
fi

# The keyring package, as dpkg-deb reads it, holds the published keyring.
keyring_deb=$host/apt/pool/main/v/vandril-archive-keyring/vandril-archive-keyring_${version}_all.deb
if [[ ! -f $keyring_deb ]]; then
	fail "the apt repository has no ${keyring_deb#"$host/apt/"}"
else
	deb822 fields <(dpkg-deb -f "$keyring_deb") >"$work/read"
	compared "$work/read" "${keyring_deb##*/}" keyring-deb ""
	[[ $(deb_files "$keyring_deb") == "$(expected_files keyring)" && -z $(deb_loose "$keyring_deb") ]] ||
		fail "${keyring_deb##*/} holds: $(deb_files "$keyring_deb" | paste -s -d ' ') $(deb_loose "$keyring_deb")"
	dpkg-deb --fsys-tarfile "$keyring_deb" | tar -x -O ./usr/share/keyrings/vandril-archive-keyring.gpg |
		cmp -s - "$host/apt/vandril-archive-keyring.gpg" || fail "${keyring_deb##*/} does not hold the published keyring"
fi

# The dnf repository, with the .repo file as published, its address where this
# folder has it.
mkdir "$work/repos"
cp "$host/rpm/vandril.repo" "$work/repos/"
"$dnf_python" - "$work/repos" >"$work/read" <<-'EOF'
	import configparser, sys, dnf
	base = dnf.Base()
	base.conf.reposdir = [sys.argv[1]]
	base.conf.substitutions["releasever"] = "1"
	base.read_all_repos()
	ini = configparser.ConfigParser(interpolation=None)
	ini.read(sys.argv[1] + "/vandril.repo")
	for section in ini.sections():
	    repo = base.repos[section]
	    for key in ini[section]:
	        value = getattr(repo, key)
	        if not isinstance(value, (str, bool, int)):
	            value = " ".join(value)
	        print(f"{key}|{value}")
EOF
[[ $(grep -c -e '^\[' "$host/rpm/vandril.repo") == 1 && $(head -n 1 "$host/rpm/vandril.repo") == '[vandril]' ]] ||
	fail "rpm/vandril.repo is not the one repository vandril: $(grep -e '^\[' "$host/rpm/vandril.repo" | paste -s -d ' ')"
compared "$work/read" "rpm/vandril.repo, as dnf reads it" dnf-repo ""
dnf_in() {
	dnf --quiet --assumeyes --installroot="$work/dnf-root" --setopt=reposdir="$work/repos" --releasever=1 \
		--forcearch=x86_64 "$@"
}
# repomd.xml's data, against the repository's files.
repomd=$host/rpm/repodata/repomd.xml
while IFS='|' read -r type sum location; do
	if [[ -f $host/rpm/$location && $(sha256sum <"$host/rpm/$location" | cut -d ' ' -f 1) == "$sum" ]]; then
		echo "$type|ok"
	else
		echo "$type|not the file's"
	fi
done < <(awk '/<data type=/ { type = $0; sub(/.*type="/, "", type); sub(/".*/, "", type) }
	/<checksum type="sha256">/ { sum = $0; sub(/.*<checksum type="sha256">/, "", sum); sub(/<.*/, "", sum) }
	/<location href=/ { location = $0; sub(/.*href="/, "", location); sub(/".*/, "", location); print type "|" sum "|" location }' \
	"$repomd") >"$work/read"
compared "$work/read" "rpm/repodata/repomd.xml" dnf-repomd ""
# What dnf reads is read once it has taken the repository.
if ! dnf_in -v repolist vandril >"$work/dnf.log" 2>&1; then
	fail "dnf repolist: $(tail -n 2 "$work/dnf.log")"
else
	sed -n 's/^\(Repo-[a-z-]*\) *: \(.*\)$/\1|\2/p' "$work/dnf.log" | sed 's/^\(Repo-expire|.*\) (last: .*)$/\1/' >"$work/read"
	compared "$work/read" "the dnf repository, as dnf repolist -v gives it" dnf-repolist ""
	for arch in "${architectures[@]}"; do
		rpm_arch=${arch#* }
		rpm=$host/rpm/vandril-$version-1.$rpm_arch.rpm
		fields=(name version release arch summary license url group packager vendor sourcerpm downloadsize)
		format=
		for field in "${fields[@]}"; do
			format+="$field|%{$field}\n"
		done
		dnf_in repoquery --arch "$rpm_arch" --queryformat "$format" vandril >"$work/queried" 2>"$work/dnf.log" ||
			fail "dnf repoquery of $rpm_arch: $(tail -n 2 "$work/dnf.log")"
		grep -v -x -e '' "$work/queried" >"$work/read" || true
		# Where dnf fetches it from: Debian 13's dnf has no location tag.
		dnf_in repoquery --arch "$rpm_arch" --location vandril 2>"$work/dnf.log" | sed 's/^/location|/' >>"$work/read" ||
			fail "dnf repoquery --location of $rpm_arch: $(tail -n 2 "$work/dnf.log")"
		mapfile -t values < <(file_values "$rpm")
		compared "$work/read" "dnf's vandril.$rpm_arch" dnf-package "${arch% *}" "${values[@]}"
		# filelists.xml, as dnf reads it, lists what the RPM holds.
		dnf_in repoquery --arch "$rpm_arch" --list vandril >"$work/listed" 2>"$work/dnf.log" || true
		[[ $(LC_ALL=C sort "$work/listed") == "$(rpm -qpl "$rpm" 2>/dev/null | LC_ALL=C sort)" ]] ||
			fail "dnf lists in vandril.$rpm_arch: $(diff <(rpm -qpl "$rpm" 2>/dev/null | LC_ALL=C sort) <(LC_ALL=C sort "$work/listed") | grep '^[<>]' | head -n 3 || true)"
	done
fi

# The image, through the oci-archive transport, as podman load and run would
# take it.
image=$host/vandril-$version-image.oci.tar
reference=oci-archive:$image:vandril:$version
layout=$work/layout
mkdir "$layout"
tar -x -f "$image" -C "$layout"
# JSON's scalars as path|value, the manifests of an index keyed by their
# platform's architecture.
flat() {
	jq -r '(if .mediaType == "application/vnd.oci.image.index.v1+json" then
		.manifests |= (map({key: (.platform.architecture // "none"), value: .}) | from_entries) else . end)
		| paths(scalars) as $path | ($path | map(tostring) | join(".")) + "|" + (getpath($path) | tostring)'
}
flat <"$layout/index.json" >"$work/read"
compared "$work/read" "the image's index.json" oci-layout ""
skopeo inspect --raw "$reference" >"$work/index.json" 2>"$work/skopeo.log" ||
	fail "skopeo inspect --raw $reference: $(tail -n 1 "$work/skopeo.log")"
flat <"$work/index.json" >"$work/read"
compared "$work/read" "the image index" oci-index ""
# Every descriptor, of index.json, the image index and each manifest, names a
# blob of its digest and size, and the layout holds no other blob.
descriptors='(.manifests // [])[], (.config // empty), (.layers // [])[] | .digest + " " + (.size | tostring)'
index_blob=$(jq -r '.manifests[0].digest' "$layout/index.json")
described=$({
	jq -r "$descriptors" "$layout/index.json"
	jq -r "$descriptors" "$layout/blobs/sha256/${index_blob#sha256:}"
	for manifest in $(jq -r '.manifests[].digest | sub("sha256:"; "")' "$layout/blobs/sha256/${index_blob#sha256:}"); do
		jq -r "$descriptors" "$layout/blobs/sha256/$manifest"
	done
} | sed 's/^sha256://' | LC_ALL=C sort -u)
while read -r digest size; do
	blob=$layout/blobs/sha256/$digest
	[[ -f $blob && $(sha256sum <"$blob" | cut -d ' ' -f 1) == "$digest" && $(stat -c %s "$blob") == "$size" ]] ||
		fail "the image's descriptor of $digest ($size bytes) names no blob of that digest and size"
done <<<"$described"
blobs=$(cd "$layout/blobs/sha256" && find . -type f -printf '%P\n' | LC_ALL=C sort)
[[ $(cut -d ' ' -f 1 <<<"$described" | LC_ALL=C sort -u) == "$blobs" ]] ||
	fail "the image's blobs are not those its descriptors name: $(diff <(cut -d ' ' -f 1 <<<"$described" | LC_ALL=C sort -u) <(printf '%s\n' "$blobs") | grep '^[<>]' | head -n 3 || true)"
for arch in "${architectures[@]}"; do
	arch=${arch% *}
	manifest=$(jq -r --arg arch "$arch" '.manifests[] | select(.platform.architecture == $arch) | .digest | sub("sha256:"; "")' \
		"$work/index.json" | head -n 1)
	manifest=$layout/blobs/sha256/${manifest:-none}
	[[ -f $manifest ]] || { fail "the image index has no manifest for $arch"; continue; }
	flat <"$manifest" >"$work/read"
	compared "$work/read" "the $arch image's manifest" oci-manifest "$arch"
	if ! skopeo --override-arch "$arch" --override-os linux inspect --config --raw "$reference" >"$work/config.json" \
		2>"$work/skopeo.log"; then
		fail "skopeo --override-arch $arch inspect --config: $(tail -n 1 "$work/skopeo.log")"
		continue
	fi
	[[ "sha256:$(sha256sum <"$work/config.json" | cut -d ' ' -f 1)" == "$(jq -r .config.digest "$manifest")" ]] ||
		fail "skopeo picks for $arch another configuration than the $arch manifest's"
	layer=$layout/blobs/sha256/$(jq -r '.layers[0].digest | sub("sha256:"; "")' "$manifest")
	diff_id=sha256:$(gzip -d -c "$layer" 2>/dev/null | sha256sum | cut -d ' ' -f 1)
	flat <"$work/config.json" >"$work/read"
	compared "$work/read" "the $arch image's configuration" oci-config "$arch" "diff_id=$diff_id"
	listed=$(tar --numeric-owner -tvzf "$layer" | awk '{ print $6, $1, $2 }')
	[[ $listed == "$(expected_files layer | awk '{ print $1, $2, "0/0" }')" ]] ||
		fail "the $arch image's layer holds: $listed"
	tar -x -z -O -f "$layer" vandril 2>/dev/null | cmp -s - <(dpkg-deb --fsys-tarfile "$host/vandril_${version}_$arch.deb" |
		tar -x -O ./usr/bin/vandril) || fail "the $arch image's program is not its .deb's"
done

((failures == 0)) || { echo "published: $failures fields are not as test/contents.txt gives them"; exit 1; }
echo "published: every field that apt, dnf, rpm, gpgv and podman's skopeo read of the release $version, for amd64, arm64 and riscv64, is as test/contents.txt gives it"
