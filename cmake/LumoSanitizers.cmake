# LUMO_SANITIZE selects an instrumented build: "address" (AddressSanitizer and
# UndefinedBehaviorSanitizer together) or "thread" (ThreadSanitizer). Empty: none.
set(LUMO_SANITIZE "" CACHE STRING "address | thread | empty")

if(LUMO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(LUMO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT LUMO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "LUMO_SANITIZE must be address, thread or empty, not '${LUMO_SANITIZE}'")
endif()
