# The build folder's record of its last install (install_manifest.txt and install_record.txt),
# which the target uninstall reads. A check that installs from the build writes over it: it keeps
# the user's record aside first and puts it back at its end, so that uninstall still removes what
# the user installed. Sourced by the checks.
# usage: keep_install_record BUILD DIR      (DIR: a folder of the check's own, for the copy)
#        put_back_install_record            (in the check's exit trap)

install_record_build=
install_record_copy=

keep_install_record() {
    install_record_build=$1
    install_record_copy=$2/install-record
    mkdir -p "$install_record_copy"
    local file
    for file in install_manifest.txt install_record.txt; do
        [ ! -e "$1/$file" ] || cp -p "$1/$file" "$install_record_copy/"
    done
}

put_back_install_record() {
    [ -n "$install_record_build" ] || return 0
    rm -f "$install_record_build/install_manifest.txt" "$install_record_build/install_record.txt"
    local file
    for file in "$install_record_copy"/*; do
        [ ! -e "$file" ] || cp -p "$file" "$install_record_build/"
    done
}
