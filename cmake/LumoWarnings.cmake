# lumo_warnings: the language level and the warnings every target of ours builds with.
add_library(lumo_warnings INTERFACE)
target_compile_features(lumo_warnings INTERFACE cxx_std_20)
target_compile_options(lumo_warnings INTERFACE -Wall -Wextra)
