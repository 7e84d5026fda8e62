# Run by every install before it puts anything in place: the record that the target uninstall
# reads beside the install's manifest. The manifest (install_manifest.txt) names the files under
# the prefix; the record adds the DESTDIR, the prefix, and the folders that this install is about
# to make, so that uninstall removes those, where they are left empty, and never one that was
# there before (/usr/local/bin, /usr/share/man). CPack's installs into its own staging folder
# are no install of the user's: they leave the record, and keep_manifest() the manifest, as the
# last install left them.
# Given: kestrin_build (the build folder), kestrin_listed (what an install holds, packaging/files).

set(kestrin_cpack FALSE)
if("$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" MATCHES "/_CPack_Packages/")
    set(kestrin_cpack TRUE)
endif()

if(NOT kestrin_cpack)
    set(record "destdir=$ENV{DESTDIR}\nprefix=${CMAKE_INSTALL_PREFIX}\n")
    set(made "")
    foreach(file IN LISTS kestrin_listed)
        cmake_path(GET file PARENT_PATH folder)
        set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${folder}")
        while(NOT EXISTS "${folder}")
            list(APPEND made "${folder}")
            cmake_path(GET folder PARENT_PATH folder)
        endwhile()
    endforeach()
    list(REMOVE_DUPLICATES made)
    foreach(folder IN LISTS made)
        string(APPEND record "made=${folder}\n")
    endforeach()
    file(WRITE "${kestrin_build}/install_record.txt" "${record}")
endif()

# At the end of the install: CMake writes the manifest from this list once every rule has run.
function(keep_manifest)
    if(kestrin_cpack)
        set(kept "")
        if(EXISTS "${kestrin_build}/install_manifest.txt")
            file(STRINGS "${kestrin_build}/install_manifest.txt" kept)
        endif()
        set(CMAKE_INSTALL_MANIFEST_FILES "${kept}" PARENT_SCOPE)
    endif()
endfunction()
