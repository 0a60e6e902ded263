find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
target_link_libraries(${name} PRIVATE qv_ui_panes_internal qv_engine)
