using System;

/// <summary>Run as a program of its own by LoaderTests: looks for the reader, printing the port or the failure.</summary>
static class LoadProbe
{
    static void Main()
    {
        try
        {
            Console.Write("port " + Kesto.Reader.FindPort() + "\n");
        }
        catch (Kesto.KestoException e)
        {
            Console.Write(e.GetType().Name + ": " + e.Message + "\n");
        }
    }
}
