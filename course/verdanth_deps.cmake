# Prismor's interfaces (the skinned-mesh records the tree meshes and poly
# objects are made of); Prismor itself is loaded at run time, never linked.
target_link_libraries(Verdanth PUBLIC PrismorInterface)
