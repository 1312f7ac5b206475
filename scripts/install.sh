#!/usr/bin/env bash
# make install and make uninstall.
#   install.sh install BUILD PREFIX [DESTDIR]
#   install.sh uninstall PREFIX [DESTDIR]
# The install puts the stripped programs, the manual pages, the sample files
# and the documents under DESTDIR/PREFIX and keeps a record of every file it
# wrote and every folder it had to make in DESTDIR/PREFIX/share/tavo/installed.
# The uninstall with the same PREFIX and DESTDIR removes exactly those files
# and folders (a folder only when it is empty again: what someone else put
# there stays), the record last. Paths in the record are without DESTDIR.
set -euo pipefail

usage() {
  echo "usage: install.sh install BUILD PREFIX [DESTDIR] | uninstall PREFIX [DESTDIR]" >&2
  exit 2
}

[ $# -ge 1 ] || usage
action="$1"
shift

# PREFIX as an absolute path without a trailing slash; DESTDIR likewise.
clean_dir() {
  local d="$1"
  while [ "${#d}" -gt 1 ] && [ "${d%/}" != "$d" ]; do d="${d%/}"; done
  printf '%s' "$d"
}

record_of() { printf '%s%s/share/tavo/installed' "$2" "$1"; }

do_install() {
  local build="$1" prefix destdir record
  prefix="$(clean_dir "$2")"
  destdir="$(clean_dir "${3:-}")"
  [ "$destdir" = "/" ] && destdir=""
  case "$prefix" in /*) ;; *) echo "install: PREFIX must be an absolute path, not $prefix" >&2; exit 2 ;; esac
  [ -f "$build/CMakeCache.txt" ] || { echo "install: $build is not a build tree (make build first)" >&2; exit 1; }
  record="$(record_of "$prefix" "$destdir")"

  # What the install writes, learnt from an install into an empty folder.
  stage="$(mktemp -d)"
  log="$(mktemp)"
  trap 'rm -rf "$stage" "$log"' EXIT
  if ! DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" --strip >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
  local files=() dirs=() made=() f d
  while IFS= read -r -d '' f; do files+=("${f#"$stage"}"); done \
    < <(find "$stage" \( -type f -o -type l \) -print0 | sort -z)
  while IFS= read -r -d '' d; do dirs+=("${d#"$stage"}"); done \
    < <(find "$stage" -mindepth 1 -type d -print0 | sort -z)
  for d in "${dirs[@]}"; do
    [ -d "$destdir$d" ] || made+=("$d")
  done

  local ok=1
  DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix" --strip >"$log" 2>&1 || ok=0
  # The record, joined with the one of an install made before into the same
  # place (its folders were made by that install, not by this one).
  mkdir -p "$(dirname "$record")"
  {
    [ -f "$record" ] && cat "$record"
    for f in "${files[@]}"; do printf 'file %s\n' "$f"; done
    printf 'file %s\n' "${record#"$destdir"}"
    for d in "${made[@]}"; do printf 'dir %s\n' "$d"; done
  } | sort -u >"$record.new"
  mv -f "$record.new" "$record"
  if [ "$ok" = 0 ]; then
    cat "$log" >&2
    echo "install: failed; make uninstall PREFIX=$prefix${destdir:+ DESTDIR=$destdir} removes what was written" >&2
    exit 1
  fi

  local bindir
  bindir="$(sed -n 's/^CMAKE_INSTALL_BINDIR:[A-Z]*=//p' "$build/CMakeCache.txt")"
  echo "installed ${#files[@]} files under $destdir$prefix:"
  echo "  programs     $destdir$prefix/${bindir:-bin}: $(cd "$stage$prefix/${bindir:-bin}" && ls | tr '\n' ' ')"
  echo "  manual pages $destdir$prefix/share/man/man1, samples $destdir$prefix/share/tavo/examples,"
  echo "  documents    $destdir$prefix/share/doc/tavo"
  echo "make uninstall PREFIX=$prefix${destdir:+ DESTDIR=$destdir} removes them again"
}

do_uninstall() {
  local prefix destdir record kind path nfiles=0 ndirs=0 kept=()
  prefix="$(clean_dir "$1")"
  destdir="$(clean_dir "${2:-}")"
  [ "$destdir" = "/" ] && destdir=""
  record="$(record_of "$prefix" "$destdir")"
  if [ ! -f "$record" ]; then
    echo "uninstall: nothing of tavo is installed under $destdir$prefix ($record is missing)" >&2
    exit 1
  fi
  local recorded
  recorded="$(cat "$record")"
  # Every recorded file lies under PREFIX: a record edited to name others is
  # refused before anything is removed.
  while read -r kind path; do
    case "$kind $path" in
      "file $prefix/"* | "dir $prefix/"* | "dir $prefix") ;;
      "dir /"*) case "$prefix/" in "$path/"*) ;; *) echo "uninstall: $record names $path, outside $prefix: nothing removed" >&2; exit 1 ;; esac ;;
      *) echo "uninstall: $record names $path, outside $prefix: nothing removed" >&2; exit 1 ;;
    esac
    case "$path" in */../* | */..) echo "uninstall: $record names $path: nothing removed" >&2; exit 1 ;; esac
  done <<<"$recorded"
  while read -r kind path; do
    [ "$kind" = file ] || continue
    if [ -e "$destdir$path" ] || [ -L "$destdir$path" ]; then
      rm -f -- "$destdir$path"
      nfiles=$((nfiles + 1))
    fi
  done <<<"$recorded"
  # The folders the install made, deepest first, when nothing else is in them.
  while read -r path; do
    [ -n "$path" ] || continue
    [ -d "$destdir$path" ] || continue
    if rmdir -- "$destdir$path" 2>/dev/null; then
      ndirs=$((ndirs + 1))
    else
      kept+=("$destdir$path")
    fi
  done < <(sed -n 's/^dir //p' <<<"$recorded" | sort -r)
  echo "removed $nfiles files and $ndirs folders of tavo from $destdir$prefix"
  [ ${#kept[@]} -eq 0 ] || echo "kept, since other files are in them: ${kept[*]}"
}

case "$action" in
  install) [ $# -ge 2 ] || usage; do_install "$@" ;;
  uninstall) [ $# -ge 1 ] || usage; do_uninstall "$@" ;;
  *) usage ;;
esac
