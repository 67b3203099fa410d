// Finds the reader, reads the card on it with the photo as JPEG, and prints the holder's fields.
//
//     ReadCard.exe [PHOTO-FOLDER]
//
// Built on Kesto.IdCard.dll (the NuGet package Kesto.IdCard), the same assembly for every
// platform; on Windows the process must be of the DLL's bitness (x86 for the win32 package):
//     csc -platform:x86 -r:Kesto.IdCard.dll ReadCard.cs      mcs -r:Kesto.IdCard.dll ReadCard.cs && mono ReadCard.exe
using System;
using System.Text;
using Kesto;

static class ReadCard
{
    static int Main(string[] args)
    {
        Console.OutputEncoding = new UTF8Encoding(false);
        // Without a folder the photo is kept in memory only.
        var options = new ReadOptions.Builder().Photo(PhotoType.Jpg).PhotoFolder(args.Length > 0 ? args[0] : null).Build();
        Card card;
        try
        {
            using (Reader reader = Reader.Open())  // USB ports first, then serial
                card = reader.Read(options);
        }
        catch (PhotoException e) when (e.Card != null)
        {
            Console.Error.WriteLine("the card was read, but its photo was not produced: " + e.Message);
            return 1;
        }
        catch (KestoException e)
        {
            Console.Error.WriteLine(e.Message);
            return 1;
        }
        string[,] rows = {
            {"Name", card.Name}, {"Sex", card.Sex}, {"Nation", card.Nation}, {"Born", card.Born},
            {"Address", card.Address}, {"ID number", card.IdNumber}, {"Authority", card.Authority},
            {"Valid from", card.UserLifeBegin}, {"Valid to", card.UserLifeEnd},
            {"Photo", card.PhotoFile ?? card.PhotoJpeg.Length + " bytes of JPEG"},
        };
        for (int i = 0; i < rows.GetLength(0); i++) Console.WriteLine("{0,-10} {1}", rows[i, 0], rows[i, 1]);
        return 0;
    }
}
