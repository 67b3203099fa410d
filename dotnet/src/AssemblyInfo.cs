using System.Reflection;
using System.Runtime.CompilerServices;

[assembly: AssemblyTitle("Kesto.IdCard")]
[assembly: AssemblyDescription("Reads second-generation resident identity cards through KestoIDCardAPI")]
[assembly: AssemblyVersion(Kesto.BuildInfo.Version)]
[assembly: AssemblyFileVersion(Kesto.BuildInfo.Version)]
[assembly: InternalsVisibleTo("Kesto.IdCard.Tests")]
