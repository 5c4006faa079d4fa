# The proof engine: one module per family (records, archive, cloud,
# notarise), each linking only what it uses. `tw_security_data` holds no code
# of its own: it links them all, for whatever wants the whole engine.
add_library(tw_security_data INTERFACE)
target_link_libraries(tw_security_data INTERFACE tw_security_records tw_security_archive tw_security_cloud
                      tw_security_notarisation)
