# cmake -DFILES=a|b|… -DWIDGETS=list-file -DSOURCE_ROOT=… -DSTAMP=… -P CheckModelTier.cmake
# Fails when a model file includes a header of Qt's widget module or of app/ui (see
# corvane_check_model_tier).
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${WIDGETS}" widget_headers)
string(REPLACE "|" ";" files "${FILES}")
foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" name "${line}")
        string(REGEX REPLACE "^QtWidgets/" "" bare "${name}")
        if(NOT name STREQUAL bare OR bare IN_LIST widget_headers OR name MATCHES "^app/ui/")
            file(RELATIVE_PATH shown "${SOURCE_ROOT}" "${file}")
            message(FATAL_ERROR "${shown} includes <${name}>, but a model folder holds no widget code: "
                "views, sheets, panes and windows live under app/ui/, and a model reaches them only "
                "through a callback or an interface it owns.")
        endif()
    endforeach()
endforeach()
file(TOUCH "${STAMP}")
