tw_module(tw_core_secrets DEPS Qt6::Core qt6keychain)
