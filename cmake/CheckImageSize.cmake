# SPDX-License-Identifier: BSD-2-Clause-Patent
# cmake -DIMAGE=<file> -DMAX_SIZE=<bytes> -P CheckImageSize.cmake
# Fails (and removes the file, so that the next build links again) when the
# image has grown beyond its budget.
file(SIZE "${IMAGE}" size)
if(size GREATER MAX_SIZE)
  file(REMOVE "${IMAGE}")
  message(FATAL_ERROR "${IMAGE}: ${size} bytes, over its budget of ${MAX_SIZE} bytes "
                      "(cut the growth, or raise the budget in Driver/CMakeLists.txt and the README's figure)")
endif()
