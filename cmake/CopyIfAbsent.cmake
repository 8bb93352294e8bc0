# cmake -DSRC=<file> -DDST=<file> -P CopyIfAbsent.cmake
# Copies SRC to DST, readable by its owner only, unless DST exists: the copy in
# the build tree is the programs' own from then on.
if(NOT EXISTS "${DST}")
    get_filename_component(dst_dir "${DST}" DIRECTORY)
    file(MAKE_DIRECTORY "${dst_dir}")
    file(COPY_FILE "${SRC}" "${DST}")
    file(CHMOD "${DST}" PERMISSIONS OWNER_READ OWNER_WRITE)
endif()
