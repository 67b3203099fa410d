# The .NET library Kesto.IdCard (dotnet/), component `dotnet`, in the Windows ZIP and the MSI's
# DotNet feature: dotnet/Kesto.IdCard.dll with its XML documentation, where the assembly finds
# ..\bin\KestoIDCardAPI.dll, and docs/dotnet.md. Linux programs take it from the NuGet package.
if(WIN32)
  get_filename_component(kesto_dotnet_dir ${KESTO_DOTNET_ASSEMBLY} DIRECTORY)
  install(FILES ${KESTO_DOTNET_ASSEMBLY} ${kesto_dotnet_dir}/Kesto.IdCard.xml DESTINATION dotnet COMPONENT dotnet)
  install(FILES ${CMAKE_SOURCE_DIR}/dotnet/README.md DESTINATION docs RENAME dotnet.md COMPONENT dotnet)
endif()
